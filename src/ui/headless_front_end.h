// A front end that shows nothing and answers from a script of answers set in
// advance: the in-process tests drive the run sequence through it.
#pragma once

#include <cstdint>

#include "platform/base.h"
#include "platform/containers.h"
#include "ui/front_end.h"

struct HeadlessAnswers {
  bool install = true;            // the user presses Install (else Cancel)
  const char* destination = nullptr;  // typed into the destination box
  const char* password = nullptr;     // null: the password dialog is cancelled
  bool acceptLicense = true;
  const char* nextVolume = nullptr;   // null: the next-volume dialog is cancelled
  // Answers of the replace dialog in turn (1..6); the last one repeats; empty
  // gives 5 (Cancel).
  int replace[16] = {};
  int replaceCount = 0;
  const char* renameTo = nullptr;     // null: the rename dialog is cancelled
  bool retryWrites = false;           // the write-error box answers Retry
  int cancelAtPump = -1;              // press Cancel at this pump call (0-based)
  bool answerYes = false;             // Yes/No boxes answer Yes (else No)
};

class HeadlessFrontEnd : public FrontEnd {
 public:
  explicit HeadlessFrontEnd(const HeadlessAnswers& answers) : answers_(answers) {
    destination_[0] = 0;
  }

  void RunStartWindow(StartWindowEvents* events) override;
  void EndWindow(int result) override {
    ended_ = true;
    endResult = result;
  }
  void GetDestination(char* out, int size) override { CopyText(out, destination_, size); }
  void SetDestination(const char* text) override { CopyText(destination_, text, sizeof destination_); }
  void EnableControl(int, bool) override {}
  void SetInstallCaption(const char*) override {}
  void SetTitle(const char* text) override { CopyText(title, text, sizeof title); }
  void ShowText(const char* text) override {
    ++textsShown;
    CopyText(lastText, text, sizeof lastText);
  }
  void ClearText() override {}
  void SendInstall() override { events_->OnInstall(); }
  void QueueInstall() override { queued_ = true; }
  void ShowWindow(bool show) override { visible_ = show; }
  bool IsWindowVisible() override { return visible_; }
  int ShowMessage(const char* text, const char* caption, unsigned style) override;
  void Pump() override;
  void AppendLogLine(const char* text, bool error) override;
  void SetProgress(int percent) override { lastPercent = percent; }
  bool PasswordDialog(const char* name, char* out, int size) override;
  bool NextVolumeDialog(char* name, int size) override;
  int ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool RenameDialog(char* name, int size) override;
  bool LicenseDialog(const char* title, const char* text) override {
    ++licenseShown;
    CopyText(licenseTitle, title, sizeof licenseTitle);
    CopyText(licenseText, text, sizeof licenseText);
    return answers_.acceptLicense;
  }

  // What the run showed: log lines ("E " before error lines, "  " before the
  // others) and message-box texts, each ended by a line feed.
  GrowArray<char> log;
  GrowArray<char> messages;
  int replaceAsked = 0;
  int passwordAsked = 0;
  int nextVolumeAsked = 0;
  int textsShown = 0;
  char title[256] = "";      // the last title set
  char lastText[4096] = "";  // the start of the last text shown
  int licenseShown = 0;
  char licenseTitle[256] = "";
  char licenseText[4096] = "";
  int endResult = -1;
  int lastPercent = -1;
  int pumps = 0;

 private:
  HeadlessAnswers answers_;
  StartWindowEvents* events_ = nullptr;
  char destination_[kNarrowMax];
  bool ended_ = false;
  bool queued_ = false;
  bool visible_ = false;
};
