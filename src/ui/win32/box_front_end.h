// A minimal Windows front end made of message boxes: it asks whether to install,
// shows the log at the end when there were errors, and answers the prompts with
// Yes/No boxes. The full dialog front end replaces it.
#pragma once

#include "platform/base.h"
#include "platform/containers.h"
#include "ui/front_end.h"

class BoxFrontEnd : public FrontEnd {
 public:
  BoxFrontEnd() { destination_[0] = 0; }

  void RunStartWindow(StartWindowEvents* events) override;
  void EndWindow(int) override { ended_ = true; }
  void GetDestination(char* out, int size) override { CopyText(out, destination_, size); }
  void SetDestination(const char* text) override { CopyText(destination_, text, sizeof destination_); }
  void EnableControl(int, bool) override {}
  void SetInstallCaption(const char*) override {}
  void SetTitle(const char* text) override { CopyText(title_, text, sizeof title_); }
  void ShowText(const char*) override {}
  void ClearText() override {}
  void SendInstall() override { events_->OnInstall(); }
  void QueueInstall() override { queued_ = true; }
  void ShowWindow(bool show) override { visible_ = show; }
  bool IsWindowVisible() override { return visible_; }
  int ShowMessage(const char* text, const char* caption, unsigned style) override;
  void Pump() override;
  void AppendLogLine(const char* text, bool error) override;
  void SetProgress(int) override {}
  bool PasswordDialog(const char*, char*, int) override { return false; }
  bool NextVolumeDialog(char*, int) override { return false; }
  int ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool RenameDialog(char*, int) override { return false; }
  bool LicenseDialog(const char* title, const char* text) override;

 private:
  StartWindowEvents* events_ = nullptr;
  bool ended_ = false;
  bool queued_ = false;
  bool visible_ = false;
  char destination_[kNarrowMax];
  char title_[256] = "Zubpak self-extracting archive";
  GrowArray<char> log_;
};
