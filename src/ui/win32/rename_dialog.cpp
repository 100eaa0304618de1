// The rename prompt. The typed name is read with the whole buffer's size: the
// buffer holds the full path of the destination file, and a shorter limit
// would cut that path and send the file somewhere else.
#include "ui/win32/rename_dialog.h"

#include "ui/win32/resource_ids.h"

bool RenameDialog::Ask(HWND owner, char* name, int size) {
  name_ = name;
  size_ = size;
  return Run(owner, "RENAMEDLG") != 0;
}

void RenameDialog::OnInit() {
  SetDlgItemTextA(window_, IDC_RENAME_OLD, name_);
  SetDlgItemTextA(window_, IDC_RENAME_NEW, name_);
  SendDlgItemMessageA(window_, IDC_RENAME_NEW, EM_SETLIMITTEXT, size_ - 1, 0);
}

bool RenameDialog::OnCommand(int id) {
  if (id == IDOK) {
    SendDlgItemMessageA(window_, IDC_RENAME_NEW, WM_GETTEXT, size_, reinterpret_cast<LPARAM>(name_));
    End(1);
    return true;
  }
  if (id == IDCANCEL) {
    End(0);
    return true;
  }
  return false;
}
