// "GETPASSWORD1": asks for the password of an encrypted entry. The typed text is
// never shown (password style) and is wiped from the control once read.
#pragma once

#include "ui/win32/dialog.h"

class PasswordDialog : public Dialog {
 public:
  // True with OK; out (size bytes) then holds what was typed, at most 127
  // characters. On Cancel out is left empty.
  bool Ask(HWND owner, const char* name, char* out, int size);

 private:
  void OnInit() override;
  bool OnCommand(int id) override;

  const char* name_ = "";
  char* out_ = nullptr;
  int size_ = 0;
};
