// zubpak's front end for the extraction engine: log lines on standard output,
// errors and questions on standard error, the overwrite policy of --overwrite.
#pragma once

#include "platform/error.h"
#include "ui/front_end.h"
#include "ui/posix/progress_line.h"

enum class OverwritePolicy { Ask, Always, Never };

class CliFrontEnd : public ExtractionUi {
 public:
  CliFrontEnd(OverwritePolicy overwrite, bool quiet);

  int ShowMessage(const char* text, const char* caption, unsigned style) override;
  void Pump() override;
  void AppendLogLine(const char* text, bool error) override;
  void SetProgress(int percent) override {}  // the counts come through SetProgressCounts
  void SetProgressCounts(int64_t total, int64_t done, int64_t start) override;
  bool PasswordDialog(const char* name, char* out, int size) override;
  bool NextVolumeDialog(char* name, int size) override;
  int ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool RenameDialog(char* name, int size) override;

  // Ends a progress line before other output.
  void ClearProgress();
  // The progress line on standard error: shown only on a terminal and never
  // with --quiet.
  ProgressLine& Progress() { return progress_; }
  bool ShowsProgress() const { return progress_.IsTerminal() && !quiet_; }

 private:
  OverwritePolicy overwrite_;
  bool quiet_;
  bool interactive_;
  ProgressLine progress_{2, 200};  // zubpak's work that ends at once shows no line
};

// The bottom layer's hooks for zubpak: texts, log lines, Ctrl-C.
class CliHooks : public RunHooks {
 public:
  explicit CliHooks(CliFrontEnd* frontEnd) : frontEnd_(frontEnd) {}
  const char* LoadText(int id) override;
  void ReportLine(const char* text) override;
  void ReportLineAlways(const char* text) override;
  bool AskRetry(const char* text, const char* caption) override;
  bool IsRunning() override;
  void Pump() override;
  void BeforeExit() override;

 private:
  CliFrontEnd* frontEnd_;
};

// Sets up the front end, the hooks and the Ctrl-C handler for one command.
void InstallCli(CliFrontEnd* frontEnd, CliHooks* hooks);
