// Command-line parsing. The tail starts at the first space or slash after the
// program name and is never shortened: the silent switch stays in it.
#include "app/command_line.h"

#include <cstring>

#include "platform/base.h"
#include "app/sfx_state.h"

void ParseCommandLine(const char* s) {
  sfx.commandTail[0] = 0;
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
    if (c == '"') ++quotes;
    if (quotes & 1) continue;
    bool switchStart = (c == '-' && (i == 0 || tail[i - 1] == ' ')) || c == '/';
    if (switchStart && (tail[i + 1] == 's' || tail[i + 1] == 'S') &&
        (tail[i + 2] == 0 || tail[i + 2] == ' ')) {
      sfx.silentMode = 1;
      sfx.silentSwitch = true;
      break;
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
