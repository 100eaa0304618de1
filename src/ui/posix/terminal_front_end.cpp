// Terminal front end: the log on standard output, message boxes and the progress
// line on standard error, questions on the terminal.
#include "ui/posix/terminal_front_end.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fs/file_find.h"
#include "fs/paths.h"
#include "ui/html_text.h"
#include "ui/log.h"
#include "ui/posix/line_editor.h"
#include "ui/posix/terminal_io.h"
#include "ui/replace_question.h"
#include "ui/run_status.h"
#include "ui/terminal_html.h"

// Lowercase 'n' and uppercase 'N' give different answers, while the other letters accept either
// case. Any other key gives 0.
int ReplaceAnswerFor(char key) {
  switch (key) {
    case 'y': case 'Y': return 1;
    case 'n': return 2;
    case 'A': case 'a': return 3;
    case 'r': case 'R': return 4;
    case 'q': case 'Q': return 5;
    case 'N': return 6;
    default: return 0;
  }
}

TerminalFrontEnd::TerminalFrontEnd() {
  // The terminal is interactive when standard input is a terminal. Colour also needs standard
  // output to be a terminal and NO_COLOR to be unset.
  interactive_ = isatty(0) != 0;
  colour_ = isatty(1) != 0 && getenv("NO_COLOR") == nullptr;
  destination_[0] = 0;
  title_[0] = 0;
  CatchInterrupts();
}

TerminalFrontEnd::~TerminalFrontEnd() { delete[] text_; }

void TerminalFrontEnd::EnableControl(int id, bool on) {
  if (id == kControlDestination) destinationEnabled_ = on;
}

// The object owns its copy of the text, and the earlier copy is freed first.
void TerminalFrontEnd::ShowText(const char* text) {
  delete[] text_;
  size_t n = strlen(text) + 1;
  text_ = new char[n];
  memcpy(text_, text, n);
}

// A window text rendered for the terminal's width; bold and underline only on
// a terminal without NO_COLOR. With paging (the license on a terminal) a text
// taller than the terminal stops after each screen until the user goes on;
// false when the user ended the input there.
bool TerminalFrontEnd::PrintText(const char* text, bool page) {
  winsize size;
  bool known = ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
  // Paging leaves two rows free for the More prompt and its answer. A value of 0 turns paging off:
  // size unknown, no paging asked for, or no terminal to answer.
  int rows = known && page && interactive_ ? size.ws_row - 2 : 0;
  GrowArray<char> out;
  int lines = RenderTerminalText(text, known ? size.ws_col : 80, colour_ && getenv("NO_COLOR") == nullptr, &out);
  // A text fits when it has at most rows + 1 lines. Example: a 24-row terminal gives rows = 22, so
  // 23 lines print at once, while 30 lines show 22, then the prompt, then 8.
  if (rows < 1 || lines <= rows + 1) {
    WriteAll(1, out.Data(), size_t(out.Size()));
    return true;
  }
  const char* p = out.Data();
  const char* end = p + out.Size();
  while (p < end) {
    const char* q = p;
    for (int i = 0; i < rows && q < end; ++i) q = static_cast<const char*>(memchr(q, '\n', size_t(end - q))) + 1;
    WriteAll(1, p, size_t(q - p));
    p = q;
    if (p == end) break;
    WriteText(1, "-- More: Enter for the next page, q to skip to the question -- ");
    char answer[16];
    // The end of input or Ctrl-C returns false. An answer starting with q drops the rest of the
    // text.
    if (!ReadLine(answer, sizeof answer)) return false;
    if (answer[0] == 'q' || answer[0] == 'Q') break;
  }
  return true;
}

void TerminalFrontEnd::ClearText() {
  delete[] text_;
  text_ = nullptr;
}

void TerminalFrontEnd::ShowWindow(bool show) {
  // Hiding, or showing an already visible window, only records the flag. The first real show
  // prints the title and then either the held-back log or the text.
  if (!show || visible_) {
    visible_ = show;
    return;
  }
  visible_ = true;
  WriteText(1, "\n");
  WriteSafe(1, title_[0] != 0 ? title_ : "Zubpak self-extracting archive");
  WriteText(1, "\n\n");
  if (runStatus.logMode) {
    ShowLog();
  } else if (text_ != nullptr) {
    PrintText(text_, false);
    WriteText(1, "\n");
  }
}

void TerminalFrontEnd::RunStartWindow(StartWindowEvents* events) {
  events_ = events;
  ended_ = false;
  events->OnInit();
  // ended_ is set by code outside this loop. A queued install runs without asking the user.
  while (!ended_) {
    if (queued_) {
      queued_ = false;
      if (!visible_) ShowWindow(true);
      Install();
      continue;
    }
    if (!visible_) ShowWindow(true);
    UserTurn();
  }
  ClearProgress();
}

void TerminalFrontEnd::UserTurn() {
  // After the run the user only closes. OnInstall is called again, as pressing the button would.
  if (runStatus.finished) {
    if (interactive_) {
      WriteText(2, "Press Enter to close. ");
      char line[16];
      ReadLine(line, sizeof line);
    }
    TakeInterrupt();
    events_->OnInstall();  // the button reads Close now
    return;
  }
  if (!interactive_) {
    WriteText(2, "No terminal to ask whether to install: nothing was installed. "
                 "Run with -s to install without questions.\n");
    events_->OnCancel();
    return;
  }
  // The prompt shows the current destination in the system's form. Enter on an empty line keeps
  // it.
  if (destinationEnabled_) {
    char shown[kNarrowMax], safe[kNarrowMax], prompt[kNarrowMax + 64], line[kNarrowMax];
    ToSystemPath(destination_, shown, sizeof shown);
    MakeSafe(shown, safe, sizeof safe);
    FormatText(prompt, sizeof prompt, "Destination folder [%s]: ", safe);
    if (!EditLine(prompt, line, sizeof line, true)) {
      events_->OnCancel();
      return;
    }
    if (line[0] != 0) {
      char expanded[kNarrowMax];
      const char* home = getenv("HOME");
      // Example: "~/apps" with HOME=/home/u becomes "/home/u/apps". The slashes then become
      // backslashes, the form destination_ is kept in.
      if (line[0] == '~' && (line[1] == '/' || line[1] == 0) && home != nullptr) {
        CopyText(expanded, home, sizeof expanded);
        AppendText(expanded, line + 1, sizeof expanded);
      } else {
        CopyText(expanded, line, sizeof expanded);
      }
      SlashesToBackslashes(expanded, nullptr, 0);
      CopyText(destination_, expanded, sizeof destination_);
    }
  }
  char answer[64];
  // An empty answer, or any answer not starting with n or N, installs. Ctrl-C or the end of input
  // cancels.
  if (!EditLine("Install? [Y/n] ", answer, sizeof answer, false) || answer[0] == 'n' ||
      answer[0] == 'N') {
    events_->OnCancel();
    return;
  }
  Install();
}

void TerminalFrontEnd::Install() {
  // This start time is what ShowSummary uses to measure the duration.
  installStartMs_ = ProgressLine::NowMs();
  progress_.Start();
  events_->OnInstall();
  ClearProgress();
}

bool TerminalFrontEnd::EditLine(const char* prompt, char* out, int size, bool folders,
                                const char* initial) {
  if (!interactive_) return false;
  // The line is edited on standard input and echoed to standard output, with the interrupt pipe as
  // the wake descriptor. Only LineResult::Ok counts as an answer.
  LineResult r = ReadEditedLine(0, 1, InterruptWakeFd(), prompt, out, size, folders, initial);
  if (r == LineResult::Interrupted) TakeInterrupt();
  return r == LineResult::Ok;
}

bool TerminalFrontEnd::ReadLine(char* out, int size, bool echo) {
  // Without echo: switched at once, keeping what was typed ahead.
  termios saved;
  bool restore = false;
  if (!echo && tcgetattr(0, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    restore = tcsetattr(0, TCSANOW, &quiet) == 0;
  }
  int n = 0;
  bool ok = true;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {InterruptWakeFd(), POLLIN, 0}};
    int ready = poll(fds, InterruptWakeFd() >= 0 ? 2 : 1, -1);
    // A pending interrupt is checked before any byte is read, so Ctrl-C wins over input that is
    // already waiting.
    if (InterruptPending() || (ready > 0 && (fds[1].revents & POLLIN))) {
      TakeInterrupt();
      ok = false;  // Ctrl-C answers Cancel
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    char c;
    ssize_t r = read(0, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // At the end of input a partial line is still accepted; an empty one fails.
      ok = n > 0;
      break;
    }
    if (c == '\n') break;
    // Bytes past size - 1 are read and dropped, so the rest of a long line cannot become the next
    // answer.
    if (n < size - 1) out[n++] = c;
  }
  out[n] = 0;
  // Removes the carriage return that CRLF input leaves.
  if (n > 0 && out[n - 1] == '\r') out[--n] = 0;
  if (restore) {
    tcsetattr(0, TCSANOW, &saved);
    // With echo off the user's Enter was not shown, so a newline is written for it.
    WriteText(1, "\n");
  }
  if (!ok) WriteText(1, "\n");
  return ok;
}

int TerminalFrontEnd::ShowMessage(const char* text, const char* caption, unsigned style) {
  ClearProgress();
  WriteSafe(2, caption);
  WriteText(2, ": ");
  WriteSafe(2, text);  // names in it are already as the system writes them
  WriteText(2, "\n");
  // The low four bits of style choose the buttons.
  unsigned buttons = style & 0x0F;
  if (buttons == kBoxOk) return kAnswerOk;
  // Without a terminal, Yes/No answers No and the other buttons answer Cancel.
  if (!interactive_) return buttons == kBoxYesNo ? kAnswerNo : kAnswerCancel;
  char answer[64];
  if (buttons == kBoxRetryCancel) {
    WriteText(2, "[R]etry or [C]ancel? ");
    bool ok = ReadLine(answer, sizeof answer);
    // Enter alone means Retry.
    return ok && (answer[0] == 'r' || answer[0] == 'R' || answer[0] == 0) ? kAnswerRetry
                                                                          : kAnswerCancel;
  }
  WriteText(2, "[y/N] ");
  bool ok = ReadLine(answer, sizeof answer);
  return ok && (answer[0] == 'y' || answer[0] == 'Y') ? kAnswerYes : kAnswerNo;
}

void TerminalFrontEnd::Pump() {
  // Ctrl-C cancels through the events. Once the run has finished and extraction has stopped, the
  // shown window gives the user their turn.
  if (InterruptPending()) {
    TakeInterrupt();
    if (events_ != nullptr) events_->OnCancel();
    return;
  }
  if (runStatus.finished && !runStatus.extracting && visible_ && !ended_ && events_ != nullptr) UserTurn();
}

void TerminalFrontEnd::ClearProgress() { progress_.Clear(); }

void TerminalFrontEnd::PrintLogLine(const char* text, bool error) {
  // The progress line is removed first, so a log line never follows a half-drawn one.
  ClearProgress();
  // Names in the line are already as the system writes them; the rest is
  // the text as written, backslashes included.
  if (error && colour_) WriteText(1, "\x1b[1;31m");  // bold red
  WriteSafe(1, text);
  if (error && colour_) WriteText(1, "\x1b[0m");
  WriteText(1, "\n");
}

void TerminalFrontEnd::AppendLogLine(const char* text, bool error) {
  if (visible_) {
    PrintLogLine(text, error);
    return;
  }
  // Before the window shows, each line is kept as a flag byte, its text and its terminator.
  // Example: "ok" that is not an error is stored as 0, 'o', 'k', 0, and ShowLog moves on by 2 + 2
  // = 4 bytes.
  pendingLog_.Append(char(error ? 1 : 0));
  pendingLog_.Append(text, int(strlen(text)) + 1);
}

void TerminalFrontEnd::SetProgressCounts(int64_t total, int64_t done, int64_t start) {
  if (!visible_) return;
  progress_.ShowArchive(total, done, start);
}

void TerminalFrontEnd::ShowLog() {
  for (int i = 0; i < pendingLog_.Size();) {
    const char* line = pendingLog_.Data() + i + 1;
    PrintLogLine(line, pendingLog_[i] != 0);
    i += 2 + int(strlen(line));
  }
  pendingLog_.Clear();
}

// On standard output, with or without a terminal, -s or not: the title is
// already the report's first line where it belongs.
void TerminalFrontEnd::ShowReport(const char*, const char* text, bool) {
  ClearProgress();
  WriteSafe(1, text);
}

void TerminalFrontEnd::ShowSummary(uint32_t files, int64_t bytes, const char* folder) {
  ClearProgress();
  // The summary is written only when standard error is a terminal.
  if (!progress_.IsTerminal()) return;
  char size[24], grouped[32], time[24], shown[kNarrowMax], line[kNarrowMax + 200];
  FormatSize(size, sizeof size, bytes);
  FormatGrouped(grouped, sizeof grouped, uint64_t(files));
  // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
  FormatDuration(time, sizeof time, (ProgressLine::NowMs() - installStartMs_ + 500) / 1000);
  ToSystemPath(folder, shown, sizeof shown);
  FormatText(line, sizeof line, "Installed %s file%s, %s, into ", grouped, files == 1 ? "" : "s", size);
  WriteText(2, line);
  WriteSafe(2, shown);
  FormatText(line, sizeof line, " in %s\n", time);
  WriteText(2, line);
}

bool TerminalFrontEnd::PasswordDialog(const char* name, char* out, int size) {
  if (!interactive_) return false;
  ClearProgress();
  char shown[kNarrowMax];
  ToSystemPath(name, shown, sizeof shown);
  // Echo goes off before the prompt appears, so nothing typed after it shows.
  termios saved;
  bool restore = false;
  if (tcgetattr(0, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    restore = tcsetattr(0, TCSANOW, &quiet) == 0;
  }
  WriteText(2, "Enter password for the encrypted file ");
  WriteSafe(2, shown);
  WriteText(2, ": ");
  bool ok = ReadLine(out, size);
  if (restore) {
    tcsetattr(0, TCSANOW, &saved);
    // The Enter typed with echo off did not show, so the newline is written here.
    WriteText(1, "\n");
  }
  return ok;
}

bool TerminalFrontEnd::NextVolumeDialog(char* name, int size) {
  if (!interactive_) return false;
  ClearProgress();
  char shown[kNarrowMax], line[kNarrowMax];
  ToSystemPath(name, shown, sizeof shown);
  WriteText(2, "Next volume is required\nYou need to have the following volume to continue extraction:\n  ");
  WriteSafe(2, shown);
  WriteText(2, "\n");
  if (!EditLine("Press Enter to try again, type another path, or Ctrl-D to cancel: ", line, sizeof line,
                false))
    return false;
  // Enter alone keeps the name and tries again; a typed path replaces it.
  if (line[0] != 0) {
    SlashesToBackslashes(line, nullptr, 0);
    CopyText(name, line, size);
  }
  return true;
}

namespace {

// The size and date lines of the replace question for one file.
void WriteFileLines(bool known, bool folder, uint64_t size, const FileStamp& stamp, bool showSize) {
  // Nothing is printed when the existing file could not be looked up. The size line is left out
  // for folders and when showSize is false, and the date line only appears when it formats to some
  // text.
  if (!known) return;
  char text[160];
  if (!folder && showSize) {
    FormatSizeLine(text, sizeof text, size);
    WriteText(2, "    ");
    WriteText(2, text);
    WriteText(2, "\n");
  }
  FormatStampLine(text, sizeof text, stamp);
  if (text[0] != 0) {
    WriteText(2, "    ");
    WriteText(2, text);
    WriteText(2, "\n");
  }
}

}  // namespace

int TerminalFrontEnd::ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) {
  ClearProgress();
  char shown[kNarrowMax];
  ToSystemPath(name, shown, sizeof shown);
  // Without a terminal the same answer is given as for Ctrl-C below.
  if (!interactive_) {
    WriteText(2, "The following file already exists: ");
    WriteSafe(2, shown);
    WriteText(2, "\nNo terminal to ask whether to replace it: the installation stops here.\n");
    return 5;
  }
  // As the dialog: both files' lines only when the existing one can be looked
  // up; no sizes for a folder met by an empty entry.
  FoundEntry existing;
  bool known = GetFileInfo(name, &existing, nullptr);
  WriteText(2, "The following file already exists\n  ");
  WriteSafe(2, shown);
  WriteText(2, "\nWould you like to replace the existing file\n");
  WriteFileLines(known, existing.isFolder, existing.size, existing.modified, true);
  WriteText(2, "with this one ?\n");
  // The new file's size is hidden when an empty entry meets an existing folder.
  WriteFileLines(known, false, newSize, StampFromDosTime(newDosTime), !(existing.isFolder && newSize == 0));
  for (;;) {
    WriteText(2, kReplaceChoices);
    // A single key decides the answer, without Enter.
    int key = ReadKey(0, InterruptWakeFd());
    if (key == -2) TakeInterrupt();
    if (key < 0) {
      WriteText(2, "\n");
      return 5;  // Ctrl-C or the end of input: Cancel
    }
    // A recognised key is echoed on its own line. Any other key erases the line, and the choices
    // are written again.
    if (int result = ReplaceChoiceFor(char(key))) {
      char echo[4] = {char(key), '\n', 0};
      WriteText(2, echo);
      return result;
    }
    WriteText(2, "\r\x1b[K");
  }
}

bool TerminalFrontEnd::RenameDialog(char* name, int size) {
  if (!interactive_) return false;
  char shown[kNarrowMax], line[kNarrowMax];
  ToSystemPath(name, shown, sizeof shown);
  WriteText(2, "Rename file ");
  WriteSafe(2, shown);
  WriteText(2, "\n");
  // Editing starts from the current name in the system's form. An empty answer or a cancel keeps
  // the name.
  if (!EditLine("to: ", line, sizeof line, false, shown) || line[0] == 0) return false;
  SlashesToBackslashes(line, nullptr, 0);
  CopyText(name, line, size < 80 ? size : 80);
  return true;
}

bool TerminalFrontEnd::LicenseDialog(const char* title, const char* text) {
  if (!interactive_) return false;
  WriteText(1, "\n");
  WriteSafe(1, title[0] != 0 ? title : "License");
  WriteText(1, "\n\n");
  // The license is paged; ending the input while it is shown refuses it.
  if (!PrintText(text, true)) return false;
  WriteText(1, "\nAccept the license? [y/N] ");
  char answer[64];
  // Only an answer starting with y or Y accepts.
  return ReadLine(answer, sizeof answer) && (answer[0] == 'y' || answer[0] == 'Y');
}
