// "RENAMEDLG": the new name for a file that already exists, behind the replace
// prompt's Rename.
#pragma once

#include "ui/win32/dialog.h"

class RenameDialog : public Dialog {
 public:
  // True with OK; name (size bytes) then holds the typed name.
  bool Ask(HWND owner, char* name, int size);

 private:
  void OnInit() override;
  bool OnCommand(int id) override;

  char* name_ = nullptr;
  int size_ = 0;
};
