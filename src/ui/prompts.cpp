// Prompt answers. The replace prompt answers at once when Yes-to-all or
// No-to-all was chosen before, and comes back after a cancelled rename.
#include "ui/prompts.h"

#include <cstring>

#include "fs/file_ops.h"
#include "platform/base.h"
#include "ui/front_end.h"
#include "ui/run_status.h"

bool PasswordHolder::Get(PasswordKind, const char* name, char* out, int size) {
  // The dialog runs only while no password is held; the typed one is stored by Set and reused by
  // later calls.
  if (text_[0] == 0) {
    ExtractionUi* fe = GetExtractionUi();
    char typed[kPasswordSize] = {};
    bool ok = fe != nullptr && fe->PasswordDialog(name, typed, sizeof typed);
    // With no UI or a refused dialog, the run is cancelled and out is emptied; typed is wiped on
    // both paths.
    if (!ok) {
      SecureWipe(typed, sizeof typed);
      if (size > 0) out[0] = 0;
      runStatus.runState = Cancelled;
      return false;
    }
    Set(typed);
    SecureWipe(typed, sizeof typed);
  }
  CopyText(out, text_, size);
  // An empty typed password is stored as empty and returns false without cancelling, so the next
  // call asks again.
  return out[0] != 0;
}

bool AskNextVolume(char* name, int size) {
  ExtractionUi* fe = GetExtractionUi();
  return fe != nullptr && fe->NextVolumeDialog(name, size);
}

void AskReplace(char* answer, char* name, int nameSize, uint32_t newSize, uint32_t newDosTime) {
  ExtractionUi* fe = GetExtractionUi();
  for (;;) {
    int result;
    // An earlier Yes-to-all or No-to-all answers without asking, and no UI counts as Cancel.
    if (runStatus.overwriteAll) result = 1;
    else if (runStatus.skipExisting) result = 2;
    else result = fe != nullptr ? fe->ReplaceDialog(name, newSize, newDosTime) : 5;
    switch (result) {
      case 1:
        *answer = 'Y';
        // A Y answer also calls ClearAttributes on name.
        ClearAttributes(name, nullptr);
        return;
      case 2:
        *answer = 'N';
        return;
      case 3:
        runStatus.overwriteAll = true;
        *answer = 'Y';
        ClearAttributes(name, nullptr);
        return;
      case 4:
        if (fe != nullptr && fe->RenameDialog(name, nameSize)) {
          *answer = 'R';
          return;
        }
        // A declined rename goes back to the question.
        continue;
      case 5:
        runStatus.runState = Cancelled;
        *answer = 'C';
        return;
      case 6:
        runStatus.skipExisting = true;
        *answer = 'N';
        return;
      // Any other dialog result leaves *answer unchanged.
      default:
        return;
    }
  }
}
