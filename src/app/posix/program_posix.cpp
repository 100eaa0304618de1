// Setup and Presetup on Linux. The first word names the program, relative to the
// destination (the current directory), never searched for on PATH. An
// executable file is started with posix_spawn, with the remaining words (the
// command tail among them) as its arguments; any other file is handed to
// xdg-open, where there is one. Executables take the place of the ".exe" rules:
// Presetup, and Setup in temporary mode, are waited for; documents get the fixed
// pause instead, since xdg-open's own end says nothing about the viewer.
#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "app/posix/command_words.h"
#include "app/script.h"
#include "app/system_services.h"
#include "fs/file_ops.h"
#include "platform/posix/os_path.h"
#include "ui/front_end.h"
#include "app/sfx_state.h"

extern char** environ;

namespace {

constexpr int kMaxWords = 256;

void PauseMs(int ms) {
  timespec t = {ms / 1000, long(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void WaitFor(pid_t pid) {
  FrontEnd* fe = GetFrontEnd();
  bool hidden = false;
  if (fe != nullptr && sfx.windowOpen && fe->IsWindowVisible()) {
    fe->ShowWindow(false);
    hidden = true;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (hidden) fe->ShowWindow(true);
}

}  // namespace

int SplitCommandWords(const char* command, char* buffer, int size, const char** words, int maxWords) {
  int count = 0, n = 0;
  const char* p = command;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == 0 || count == maxWords || n >= size - 1) break;
    words[count++] = buffer + n;
    bool quoted = false;
    for (; *p != 0; ++p) {
      if (!quoted && *p == ' ') break;
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          ++p;  // "" inside quotes: one quote
        } else {
          quoted = !quoted;
          continue;
        }
      }
      if (n < size - 1) buffer[n++] = *p;
    }
    buffer[n++] = 0;
  }
  if (n < size) buffer[n] = 0;
  return count;
}

void StartProgram(char* command, bool isPresetup) {
  static char buffer[kScriptLineSize + kMaxWords];
  const char* words[kMaxWords + 1];
  int count = SplitCommandWords(command, buffer, sizeof buffer, words, kMaxWords);
  if (count == 0 || words[0][0] == 0) return;
  char full[kNarrowMax], sys[kNarrowMax];
  GetFullPath(words[0], full, sizeof full);
  if (!PosixPath(full, nullptr, sys, sizeof sys)) return;
  struct stat st;
  if (stat(sys, &st) != 0) return;  // a missing program is not started, and nothing waits
  bool executable = S_ISREG(st.st_mode) && access(sys, X_OK) == 0;
  pid_t pid;
  if (executable) {
    words[0] = sys;
    words[count] = nullptr;
    if (posix_spawn(&pid, sys, nullptr, nullptr, const_cast<char**>(words), environ) != 0) return;
    if (sfx.tempMode || isPresetup) WaitFor(pid);
    return;
  }
  const char* open[] = {"xdg-open", sys, nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(open), environ) != 0) return;
  PauseMs(sfx.tempMode && !isPresetup ? 7000 : isPresetup ? 200 : 1000);
}
