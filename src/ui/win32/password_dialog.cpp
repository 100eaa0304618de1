// The password prompt.
#include "ui/win32/password_dialog.h"

#include "platform/base.h"
#include "ui/prompts.h"
#include "ui/win32/resource_ids.h"

bool PasswordDialog::Ask(HWND owner, const char* name, char* out, int size) {
  name_ = name;
  out_ = out;
  // Capped at kPasswordSize so that neither the caller's buffer nor the 127-character limit is
  // passed.
  size_ = size < kPasswordSize ? size : kPasswordSize;
  // Emptied first, so that Cancel leaves it empty; a size of 0 leaves out untouched.
  if (size > 0) out[0] = 0;
  return Run(owner, "GETPASSWORD1") == 1;
}

void PasswordDialog::OnInit() {
  SetDlgItemTextA(window_, IDC_PASSWORD_NAME, name_);
  SendDlgItemMessageA(window_, IDC_PASSWORD_EDIT, EM_SETLIMITTEXT, kPasswordSize - 1, 0);
}

bool PasswordDialog::OnCommand(int id) {
  if (id != IDOK && id != IDCANCEL) return false;
  if (id == IDOK && size_ > 0) GetDlgItemTextA(window_, IDC_PASSWORD_EDIT, out_, size_);
  // The control's copy goes: overwritten with as many characters, then emptied.
  HWND edit = Control(IDC_PASSWORD_EDIT);
  int length = GetWindowTextLengthA(edit);
  char blank[kPasswordSize];
  for (int i = 0; i < kPasswordSize - 1; ++i) blank[i] = 'x';
  // The overwrite matches the typed length, up to the limit: five typed characters become "xxxxx"
  // before the control is emptied.
  blank[length < kPasswordSize - 1 ? length : kPasswordSize - 1] = 0;
  SetWindowTextA(edit, blank);
  SetWindowTextA(edit, "");
  End(id == IDOK ? 1 : 0);
  return true;
}
