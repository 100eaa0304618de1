// The front-end interfaces. ExtractionUi is what the reader and the extraction
// need of a person: the questions, the log and the progress; zubpak's command
// line realises it. FrontEnd adds the module's start window and license for the
// run sequence; the terminal, headless and Win32 front ends realise it.
#pragma once

#include <cstdint>

// Control ids of the start window.
enum StartWindowControl : int {
  kControlInstall = 1,
  kControlCancel = 2,
  kControlDestination = 101,
  kControlBrowse = 102,
  kControlText = 103,
  kControlProgress = 104,
};

// Message-box styles and answers.
constexpr unsigned kBoxOk = 0x00;
constexpr unsigned kBoxRetryCancel = 0x05;
constexpr unsigned kBoxYesNo = 0x04;
constexpr unsigned kBoxExclamation = 0x30;
constexpr int kAnswerOk = 1, kAnswerCancel = 2, kAnswerRetry = 4, kAnswerYes = 6, kAnswerNo = 7;

// What the window calls back into the run sequence.
class StartWindowEvents {
 public:
  virtual ~StartWindowEvents() = default;
  virtual void OnInit() = 0;     // window initialisation
  virtual void OnInstall() = 0;  // command 1
  virtual void OnCancel() = 0;   // command 2 and the close command
};

// Questions, log and progress.
class ExtractionUi {
 public:
  virtual ~ExtractionUi() = default;

  virtual int ShowMessage(const char* text, const char* caption, unsigned style) = 0;
  // Serves one pending event (a cancel, a redraw), if any; returns at once.
  virtual void Pump() = 0;
  // One log line; the first one replaces the text area's text.
  virtual void AppendLogLine(const char* text, bool error) = 0;
  virtual void SetProgress(int percent) = 0;
  // The counts behind the percentage (the archive begins at start in the
  // file); a front end that shows them overrides this.
  virtual void SetProgressCounts(int64_t total, int64_t done, int64_t start);

  // The password dialog: true with OK (out holds what was typed).
  virtual bool PasswordDialog(const char* name, char* out, int size) = 0;
  // The next-volume dialog: true with OK (name may have been changed).
  virtual bool NextVolumeDialog(char* name, int size) = 0;
  // The replace dialog: 1 Yes, 2 No, 3 Yes to all, 4 Rename, 5 Cancel, 6 No to
  // all, 0 ended otherwise.
  virtual int ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) = 0;
  // The rename dialog: true with OK (name holds the new name).
  virtual bool RenameDialog(char* name, int size) = 0;
};

// The start window and the license, over the questions, log and progress.
class FrontEnd : public ExtractionUi {
 public:
  // Runs the start window modally: OnInit, then the user's commands, until
  // EndWindow. Ending from a nested handler takes effect when it returns.
  virtual void RunStartWindow(StartWindowEvents* events) = 0;
  virtual void EndWindow(int result) = 0;
  virtual void GetDestination(char* out, int size) = 0;
  virtual void SetDestination(const char* text) = 0;
  virtual void EnableControl(int id, bool on) = 0;
  virtual void SetInstallCaption(const char* text) = 0;
  virtual void SetTitle(const char* text) = 0;
  // Shows HTML (or plain) text in the text area.
  virtual void ShowText(const char* text) = 0;
  virtual void ClearText() = 0;
  // Runs Install before returning.
  virtual void SendInstall() = 0;
  // Runs Install from the window's loop once it is visible.
  virtual void QueueInstall() = 0;
  virtual void ShowWindow(bool show) = 0;
  virtual bool IsWindowVisible() = 0;
  // Shows the license text and asks for acceptance: true when accepted.
  virtual bool LicenseDialog(const char* title, const char* text) = 0;
  // Shows the log lines kept while the window was hidden (a silent -t run
  // prints its log on a terminal); nothing where a hidden window stays hidden.
  virtual void ShowLog() {}
  // After an Install without errors: what was written and where.
  virtual void ShowSummary(uint32_t files, int64_t bytes, const char* folder) {}
  // The installer's own answer to --help or --list, in place of the window:
  // plain text (archive names in it are made safe where it is printed). quiet:
  // -s was given, and nothing is shown where showing needs a window.
  virtual void ShowReport(const char* title, const char* text, bool quiet) {}
};

// The one front end the log and the questions go to (null: nobody to ask). The
// program's entry sets it once; the module's run sequence through SetFrontEnd.
void SetExtractionUi(ExtractionUi* ui);
ExtractionUi* GetExtractionUi();
