// "ASKNEXTVOL": asks for the next volume of a multi-volume archive, with a file
// chooser behind Browse.
#pragma once

#include "ui/win32/dialog.h"

class VolumeDialog : public Dialog {
 public:
  // True with OK; name (size bytes) then holds the text of the name box.
  bool Ask(HWND owner, char* name, int size);

 private:
  void OnInit() override;
  bool OnCommand(int id) override;
  void Browse();

  char* name_ = nullptr;
  int size_ = 0;
};
