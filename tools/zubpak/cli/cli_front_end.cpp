// zubpak's front end.
#include "zubpak/cli/cli_front_end.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fs/paths.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "ui/log.h"
#include "ui/run_status.h"
#include "ui/posix/terminal_front_end.h"
#include "ui/texts.h"
#include "zubpak/cli/password_prompt.h"

namespace {

// Reads one line from standard input a byte at a time and keeps at most size-1 bytes of it. A read
// cut short by a signal (EINTR, as after Ctrl-C) gives false at once. End of input gives true only
// when some bytes came before it, so Ctrl-D on an empty line counts as no answer. A newline ends
// the answer and is not stored.
bool ReadAnswer(char* out, int size) {
  int n = 0;
  for (;;) {
    char c;
    ssize_t r = read(0, &c, 1);
    if (r < 0 && errno == EINTR) return false;
    if (r <= 0) {
      out[n] = 0;
      return n > 0;
    }
    if (c == '\n') break;
    // Bytes past size-1 are still read and dropped, so the tail of a long answer is not taken as
    // the answer to the next question.
    if (n < size - 1) out[n++] = c;
  }
  out[n] = 0;
  return true;
}

}  // namespace

CliFrontEnd::CliFrontEnd(OverwritePolicy overwrite, bool quiet)
    : overwrite_(overwrite), quiet_(quiet) {
  // Only a terminal on standard input can be asked. Every dialog below checks this flag before it
  // prompts, and without a terminal it answers at once.
  interactive_ = isatty(0) != 0;
}

int CliFrontEnd::ShowMessage(const char* text, const char* caption, unsigned style) {
  ClearProgress();
  fflush(stdout);
  // The low four bits of style are compared with the button kinds. Only a retry question reads an
  // answer.
  bool retry = (style & 0x0F) == kBoxRetryCancel;
  if (retry && !interactive_) return kAnswerCancel;  // nobody to ask: the error report that follows says it once
  char shown[4096];
  ToSystemPath(text, shown, sizeof shown);  // names in the text as the system writes them
  WriteSafe(2, shown);
  WriteSafe(2, "\n");
  if (retry) {
    fputs("[R]etry or [C]ancel? ", stderr);
    char answer[16];
    if (ReadAnswer(answer, sizeof answer) && (answer[0] == 'r' || answer[0] == 'R'))
      return kAnswerRetry;
  }
  // An OK box answers OK. Any other box answers Cancel, and so does a retry question that was
  // refused or got no answer.
  return (style & 0x0F) == kBoxOk ? kAnswerOk : kAnswerCancel;
}

void CliFrontEnd::Pump() {
  // A Ctrl-C taken by the handler that InstallCli sets up becomes a cancelled run here, at the
  // point where the engine polls.
  if (TakeInterrupt()) runStatus.runState = Cancelled;
}

void CliFrontEnd::ClearProgress() {
  fflush(stderr);
  progress_.Clear();
}

void CliFrontEnd::AppendLogLine(const char* text, bool error) {
  ClearProgress();
  char shown[4096];
  ToSystemPath(text, shown, sizeof shown);
  if (error) {
    fflush(stdout);
    WriteSafe(2, shown);
    WriteSafe(2, "\n");
  } else if (!quiet_) {
    fflush(stdout);
    WriteSafe(1, shown);
    WriteSafe(1, "\n");
  }
}

void CliFrontEnd::SetProgressCounts(int64_t total, int64_t done, int64_t start) {
  if (!ShowsProgress()) return;
  fflush(stdout);
  progress_.ShowArchive(total, done, start);
}

bool CliFrontEnd::PasswordDialog(const char* name, char* out, int size) {
  char shown[4096];
  ToSystemPath(name, shown, sizeof shown);
  ClearProgress();
  fflush(stdout);
  if (!interactive_) {
    fputs("zubpak: ", stderr);
    WriteSafe(2, shown);
    fputs(" is encrypted; give the password with --password-file FILE (or --password PW)\n", stderr);
    return false;
  }
  return ReadPasswordFromTerminal("Enter password for ", out, size, shown);
}
bool CliFrontEnd::NextVolumeDialog(char* name, int size) {
  char shown[4096];
  ToSystemPath(name, shown, sizeof shown);
  ClearProgress();
  fflush(stdout);
  if (!interactive_) {
    fputs("zubpak: the next volume is missing: ", stderr);
    WriteSafe(2, shown);
    fputs("\n", stderr);
    return false;
  }
  fputs("zubpak: the next volume is missing: ", stderr);
  WriteSafe(2, shown);
  fputs("\nPress Enter to try again, type another path, or Ctrl-D to give up: ", stderr);
  char line[4096];
  if (!ReadAnswer(line, sizeof line)) return false;
  // An empty line (just Enter) keeps the name, so the same volume is tried again. A typed path
  // replaces the name, in the program's backslash form.
  if (line[0] != 0) {
    SlashesToBackslashes(line, nullptr, 0);
    CopyText(name, line, size);
  }
  return true;
}

// The Always and Never policies answer without touching the terminal. Only Ask goes on to question
// the user.
int CliFrontEnd::ReplaceDialog(const char* name, uint32_t, uint32_t) {
  switch (overwrite_) {
    case OverwritePolicy::Always:
      return 3;
    case OverwritePolicy::Never:
      return 6;
    case OverwritePolicy::Ask:
      break;
  }
  char shown[4096];
  ToSystemPath(name, shown, sizeof shown);
  ClearProgress();
  // Without a terminal, an existing file counts as an error and sets the create-error exit code,
  // so the run goes on instead of waiting for an answer that cannot come.
  if (!interactive_) {
    fflush(stdout);
    fputs("zubpak: ", stderr);
    WriteSafe(2, shown);
    fputs(" exists; use --overwrite always or --overwrite never\n", stderr);
    ++runStatus.errorCount;
    SetExitCode(CreateError);
    return 2;
  }
  for (;;) {
    fputs("zubpak: ", stderr);
    WriteSafe(2, shown);
    fputs(" exists. Replace? [y]es, [n]o, [A]ll, [N]one, [r]ename, [q]uit: ", stderr);
    char answer[16];
    // End of input, or an interrupt while asking, gives 5.
    if (!ReadAnswer(answer, sizeof answer)) return 5;
    // A letter that ReplaceAnswerFor does not know gives 0, and the question is asked again.
    if (int result = ReplaceAnswerFor(answer[0])) return result;
  }
}

bool CliFrontEnd::RenameDialog(char* name, int size) {
  if (!interactive_) return false;
  fputs("New name: ", stderr);
  char line[4096];
  if (!ReadAnswer(line, sizeof line) || line[0] == 0) return false;
  SlashesToBackslashes(line, nullptr, 0);
  // The new name is cut to at most 80 bytes, or to size when that is smaller.
  CopyText(name, line, size < 80 ? size : 80);
  return true;
}

const char* CliHooks::LoadText(int id) { return ::LoadText(id); }
void CliHooks::ReportLine(const char* text) {
  // Empty lines are not reported.
  if (text[0] != 0) ReportMessage("%s", text);
}
void CliHooks::ReportLineAlways(const char* text) { ::ReportLineAlways(text); }
bool CliHooks::AskRetry(const char* text, const char* caption) {
  return frontEnd_->ShowMessage(text, caption, kBoxExclamation | kBoxRetryCancel) == kAnswerRetry;
}
bool CliHooks::IsRunning() { return runStatus.runState == Running; }
void CliHooks::Pump() { frontEnd_->Pump(); }
void CliHooks::BeforeExit() {
  CloseAllFiles();
  frontEnd_->ClearProgress();
}

// Must run before the engine does anything: it routes the engine's questions and log lines to
// frontEnd and hooks, and sets up Ctrl-C handling for the command.
void InstallCli(CliFrontEnd* frontEnd, CliHooks* hooks) {
  SetExtractionUi(frontEnd);
  SetRunHooks(hooks);
  BuildLeadByteTable();
  CatchInterrupts();
}
