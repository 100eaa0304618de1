// Command-line parsing. The tail starts at the first space or slash after the
// program name and is never shortened: the silent switch stays in it.
#include "app/command_line.h"

#include <cstring>

#include "platform/base.h"
#include "app/sfx_state.h"

namespace {

bool IsSwitchLetter(char c, char letter) { return c == letter || c == letter - 'a' + 'A'; }
bool EndsWord(char c) { return c == 0 || c == ' '; }

// True when the whole word at s (up to a space or the end) is word, ignoring
// the case of letters.
bool IsWholeWord(const char* s, const char* word) {
  for (; *word != 0; ++s, ++word)
    if (*s != *word && !(*word >= 'a' && *word <= 'z' && *s == *word - 'a' + 'A')) return false;
  return EndsWord(*s);
}

// Reads the value of -d from s up to a space outside double quotes; the quotes
// group and are dropped (a doubled quote inside them is one quote). Returns the
// position after the value.
const char* ReadSwitchValue(const char* s, bool inQuotes, char* out, int size) {
  int n = 0;
  for (; *s != 0; ++s) {
    if (*s == '"') {
      if (inQuotes && s[1] == '"') {
        ++s;
      } else {
        inQuotes = !inQuotes;
        continue;
      }
    } else if (*s == ' ' && !inQuotes) {
      break;
    }
    if (n < size - 1) out[n++] = *s;
  }
  out[n] = 0;
  return s;
}

}  // namespace

void ParseCommandLine(const char* s) {
  sfx.commandTail[0] = 0;
  sfx.destinationSwitch[0] = 0;
  sfx.testSwitch = false;
  sfx.helpSwitch = false;
  sfx.listSwitch = false;
  const char* p = s;
  if (s[0] == '"') {
    p = strchr(s + 1, '"');
    if (p == nullptr) return;
  }
  const char* start = strpbrk(p, " /");
  if (start == nullptr) return;
  CopyText(sfx.commandTail, start, sizeof sfx.commandTail);
  const char* tail = sfx.commandTail;
  int quotes = 0;
  bool seen = false;
  for (int i = 0; tail[i] != 0; ++i) {
    char c = tail[i];
    if (c != ' ') seen = true;
    bool wordStart = i == 0 || tail[i - 1] == ' ';
    // A whole quoted -d switch, as the Linux entry writes "-d/opt/my app".
    if (c == '"' && !(quotes & 1) && wordStart && (tail[i + 1] == '-' || tail[i + 1] == '/') &&
        IsSwitchLetter(tail[i + 2], 'd')) {
      const char* after = ReadSwitchValue(tail + i + 3, true, sfx.destinationSwitch,
                                          sizeof sfx.destinationSwitch);
      i = int(after - tail) - 1;
      continue;
    }
    if (c == '"') ++quotes;
    if (quotes & 1) continue;
    bool switchStart = (c == '-' && wordStart) || c == '/';
    if (!switchStart) continue;
    char letter = tail[i + 1];
    if (IsSwitchLetter(letter, 's') && EndsWord(tail[i + 2])) {
      // The first silent switch decides; the scan goes on only for the others.
      sfx.silentMode = 1;
      sfx.silentSwitch = true;
    } else if (IsSwitchLetter(letter, 't') && EndsWord(tail[i + 2])) {
      sfx.testSwitch = true;
    } else if (letter == '?' && EndsWord(tail[i + 2])) {
      sfx.helpSwitch = true;
    } else if (c == '-' && IsWholeWord(tail + i, "--help")) {
      sfx.helpSwitch = true;
    } else if (c == '-' && IsWholeWord(tail + i, "--list")) {
      sfx.listSwitch = true;
    } else if (IsSwitchLetter(letter, 'd') && !EndsWord(tail[i + 2])) {
      // The path is the switch's own: slashes in it start no switch.
      const char* after = ReadSwitchValue(tail + i + 2, false, sfx.destinationSwitch,
                                          sizeof sfx.destinationSwitch);
      i = int(after - tail) - 1;
    }
  }
  if (!seen) sfx.commandTail[0] = 0;
}

bool JoinCommandLine(int argc, char** argv, char* out, int size) {
  int n = 0;
  auto put = [&](char c) {
    if (n < size - 1) out[n++] = c;
    else n = size;  // overflow marker
  };
  for (int a = 0; a < argc; ++a) {
    const char* arg = argv[a];
    if (a > 0) put(' ');
    bool quote = a == 0 || arg[0] == 0 || strpbrk(arg, " \"") != nullptr;
    if (quote) put('"');
    for (const char* c = arg; *c != 0; ++c) {
      if (*c == '"') put('"');
      put(*c);
    }
    if (quote) put('"');
  }
  if (n >= size) {
    out[size - 1] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}
