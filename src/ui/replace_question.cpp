// Texts 128 ("bytes") and 129 ("modified on") come through LoadText, so the
// catalogue's wording is used. The date is written year first: the module has
// no locale to ask for the user's order.
#include "ui/replace_question.h"

#include "platform/base.h"
#include "ui/progress_meter.h"
#include "ui/texts.h"

int ReplaceChoiceFor(char key) {
  switch (key) {
    case 'y': case 'Y': return 1;
    case 'n': case 'N': return 2;
    case 'a': case 'A': return 3;
    case 'r': case 'R': return 4;
    case 'c': case 'C': return 5;
    case 'l': case 'L': return 6;
    default: return 0;
  }
}

void FormatSizeLine(char* out, int size, uint64_t bytes) {
  char number[32];
  FormatGrouped(number, sizeof number, bytes);
  FormatText(out, size, "%s %s", number, LoadText(kTextBytes));
}

void FormatStampLine(char* out, int size, const FileStamp& s) {
  if (size > 0) out[0] = 0;
  if (!s.IsSet()) return;
  FormatText(out, size, "%s %04d-%02d-%02d %02d:%02d", LoadText(kTextModifiedOn), int(s.year),
             int(s.month), int(s.day), int(s.hour), int(s.minute));
}
