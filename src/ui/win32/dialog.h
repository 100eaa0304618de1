// The tiny base of the module's modal dialogs. Run() makes the dialog from its
// template in the module's resources; the static procedure stores the object at
// WM_INITDIALOG and hands every later message to it. Each dialog is a small
// class that answers its initialisation and its commands.
#pragma once

#include <windows.h>

class Dialog {
 public:
  // Runs the template modally, owned by owner (none: no owner); the result is
  // what the dialog ended with, or 0 when it could not be made.
  INT_PTR Run(HWND owner, const char* templateName);

 protected:
  ~Dialog() = default;

  virtual void OnInit() {}
  // True when the command was handled.
  virtual bool OnCommand(int id) = 0;
  // Any other message; true when handled.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam) { return false; }

  HWND Control(int id) const { return GetDlgItem(window_, id); }
  void End(INT_PTR result) { EndDialog(window_, result); }

  HWND window_ = nullptr;
  const char* templateName_ = "";

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// The module's resources (the module itself).
HINSTANCE ModuleInstance();
// The window the prompts belong to: the start window while it exists, else none.
HWND PromptOwner();
void SetPromptOwner(HWND window);
// InitCommonControls of the system's common-controls library, loaded from the
// system folder on the first call and kept for the run (the progress bar's
// window class lives in it); null when it is missing.
HMODULE InitCommonControlsLibrary();
// Puts bitmap into the picture control id of dialog, drawn to fill the
// control's template size at the window's scale (smoothly stretched, its
// proportions kept, never cut off). Returns the stretched copy, which the
// caller deletes once the dialog has ended, or null when the bitmap was used as
// it is.
HBITMAP SetFittedBitmap(HWND dialog, int id, HBITMAP bitmap);
