// The start window on Win32: the modal dialog "STARTDLG" with its bitmap, the
// destination box with Browse, the text area turned into a rich-edit log, the
// progress bar and the Install/Cancel buttons; the text area shows its text
// through the HTML view until the first log line. The prompts are the dialogs
// of this folder, owned by the start window while it exists.
#pragma once

#include <windows.h>

#include "ui/front_end.h"
#include "ui/win32/html_view.h"

class StartWindowFrontEnd : public FrontEnd {
 public:
  void RunStartWindow(StartWindowEvents* events) override;
  void EndWindow(int result) override;
  void GetDestination(char* out, int size) override;
  void SetDestination(const char* text) override;
  void EnableControl(int id, bool on) override;
  void SetInstallCaption(const char* text) override;
  void SetTitle(const char* text) override;
  void ShowText(const char* text) override;
  void ClearText() override;
  void SendInstall() override;
  void QueueInstall() override;
  void ShowWindow(bool show) override;
  bool IsWindowVisible() override;
  int ShowMessage(const char* text, const char* caption, unsigned style) override;
  void Pump() override;
  void AppendLogLine(const char* text, bool error) override;
  void SetProgress(int percent) override;
  bool PasswordDialog(const char* name, char* out, int size) override;
  bool NextVolumeDialog(char* name, int size) override;
  int ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) override;
  bool RenameDialog(char* name, int size) override;
  bool LicenseDialog(const char* title, const char* text) override;
  void ShowReport(const char* title, const char* text, bool quiet) override;

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void SetUp(HWND window);
  void Browse();
  HWND Control(int id) const { return GetDlgItem(window_, id); }

  StartWindowEvents* events_ = nullptr;
  HWND window_ = nullptr;
  HMODULE module_ = nullptr;
  HICON icon_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HBITMAP fittedBitmap_ = nullptr;  // the bitmap drawn at the window's scale, if it differs
  bool richEdit_ = false;  // the text area is a rich-edit control
  bool logStarted_ = false;
  bool viewWaiting_ = false;  // the HTML view is showing a text (it serves messages)
  int deferredCommand_ = 0;   // Install or Cancel pressed meanwhile
  HtmlView textView_;          // over the text area
  HtmlView licenseView_;       // over the license's text
  char title_[256] = "";
  char destination_[1024] = "";  // kept until the window exists
};
