// The license window.
#include "ui/win32/license_dialog.h"

#include <richedit.h>

#include "ui/win32/html_view.h"
#include "ui/win32/resource_ids.h"

namespace {

constexpr LPARAM kLicenseTextLimit = 0x10000;

}  // namespace

bool LicenseDialog::Ask(HWND owner, HtmlView* view, HBITMAP bitmap, const char* title, const char* text) {
  view_ = view;
  bitmap_ = bitmap;
  title_ = title != nullptr ? title : "";
  text_ = text;
  bool accepted = Run(owner, "LICENSEDLG") == 1;
  if (fittedBitmap_ != nullptr) DeleteObject(fittedBitmap_);
  fittedBitmap_ = nullptr;
  return accepted;
}

void LicenseDialog::OnInit() {
  if (bitmap_ != nullptr) fittedBitmap_ = SetFittedBitmap(window_, IDC_LICENSE_BITMAP, bitmap_);
  // Rich-edit settings; a plain edit control ignores them.
  SendDlgItemMessageA(window_, IDC_LICENSE_TEXT, EM_EXLIMITTEXT, 0, kLicenseTextLimit);
  SendDlgItemMessageA(window_, IDC_LICENSE_TEXT, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
  if (title_[0] != 0) SetWindowTextA(window_, title_);
  view_->ShowText(nullptr, Control(IDC_LICENSE_TEXT), text_);
  // The focus starts on Accept, so that the text is not shown selected.
  PostMessageA(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(IDOK)), TRUE);
}

bool LicenseDialog::OnCommand(int id) {
  if (id != IDOK && id != IDCANCEL) return false;
  End(id == IDOK ? 1 : 0);
  return true;
}
