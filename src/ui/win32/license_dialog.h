// "LICENSEDLG": the license text, shown through the license's HTML view, with
// Accept and Decline.
#pragma once

#include "ui/win32/dialog.h"

class HtmlView;

class LicenseDialog : public Dialog {
 public:
  // True when accepted. title replaces the caption unless empty.
  bool Ask(HWND owner, HtmlView* view, HBITMAP bitmap, const char* title, const char* text);

 private:
  void OnInit() override;
  bool OnCommand(int id) override;

  HtmlView* view_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HBITMAP fittedBitmap_ = nullptr;
  const char* title_ = "";
  const char* text_ = "";
};
