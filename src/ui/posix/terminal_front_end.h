// The terminal front end of the Linux module. With a terminal on standard input
// it shows the window's text, asks for the destination and whether to install,
// and prints the log; without one every question answers Cancel, so a run never
// waits for a person who is not there.
#pragma once

#include "platform/base.h"
#include "platform/containers.h"
#include "ui/front_end.h"
#include "ui/posix/progress_line.h"
#include "ui/posix/terminal_io.h"

class TerminalFrontEnd : public FrontEnd {
 public:
  TerminalFrontEnd();
  ~TerminalFrontEnd() override;

  void RunStartWindow(StartWindowEvents* events) override;
  void EndWindow(int result) override { ended_ = true; }
  void GetDestination(char* out, int size) override { CopyText(out, destination_, size); }
  void SetDestination(const char* text) override { CopyText(destination_, text, sizeof destination_); }
  void EnableControl(int id, bool on) override;
  void SetInstallCaption(const char*) override {}
  void SetTitle(const char* text) override { CopyText(title_, text, sizeof title_); }
  void ShowText(const char* text) override;
  void ClearText() override;
  void SendInstall() override { Install(); }
  void QueueInstall() override { queued_ = true; }
  void ShowWindow(bool show) override;
  bool IsWindowVisible() override { return visible_; }
  int ShowMessage(const char* text, const char* caption, unsigned style) override;
  void Pump() override;
  void AppendLogLine(const char* text, bool error) override;
  void SetProgress(int percent) override {}  // the counts come through SetProgressCounts
  void SetProgressCounts(int64_t total, int64_t done, int64_t start) override;
  void ShowSummary(uint32_t files, int64_t bytes, const char* folder) override;
  void ShowLog() override;
  void ShowReport(const char* title, const char* text, bool quiet) override;
  bool PasswordDialog(const char* name, char* out, int size) override;
  bool NextVolumeDialog(char* name, int size) override;
  int ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool RenameDialog(char* name, int size) override;
  bool LicenseDialog(const char* title, const char* text) override;

 private:
  void UserTurn();
  // Runs the window's Install, timing it for the summary.
  void Install();
  // Asks for a line with the editing keys; false on Ctrl-C or the end of input.
  bool EditLine(const char* prompt, char* out, int size, bool folders, const char* initial = "");
  void PrintLogLine(const char* text, bool error);
  void ClearProgress();
  bool PrintText(const char* text, bool page);
  // Reads one line from the terminal; false at the end of input or on Ctrl-C.
  bool ReadLine(char* out, int size, bool echo = true);

  StartWindowEvents* events_ = nullptr;
  bool interactive_;
  bool colour_;
  bool ended_ = false;
  bool queued_ = false;
  bool visible_ = false;
  bool destinationEnabled_ = true;
  ProgressLine progress_;
  int64_t installStartMs_ = 0;
  char destination_[kNarrowMax];
  char title_[kNarrowMax];
  char* text_ = nullptr;
  GrowArray<char> pendingLog_;  // lines written while the window is hidden: flag byte, text, 0
};

// The replace dialog's answer for a key of the question "[y]es, [n]o, [A]ll,
// [N]one, [r]ename, [q]uit"; 0 for any other key.
int ReplaceAnswerFor(char key);
