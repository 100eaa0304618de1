// The dialog base: one procedure for every prompt dialog.
#include "ui/win32/dialog.h"

#include "platform/win32/system_libraries.h"
#include "ui/win32/catalogue_hook.h"

namespace {

HWND promptOwner = nullptr;
// The template being made: the catalogue sees messages (WM_SETFONT) that come
// before WM_INITDIALOG has given the window its object.
const char* templateMade = "";

}  // namespace

HINSTANCE ModuleInstance() { return GetModuleHandleA(nullptr); }
HWND PromptOwner() { return promptOwner != nullptr && IsWindow(promptOwner) ? promptOwner : nullptr; }
void SetPromptOwner(HWND window) { promptOwner = window; }

HMODULE InitCommonControlsLibrary() {
  static HMODULE library = LoadSystemLibrary("comctl32.dll");
  if (auto init = LibraryFunction<void(WINAPI*)()>(library, "InitCommonControls")) init();
  return library;
}

INT_PTR Dialog::Run(HWND owner, const char* templateName) {
  templateName_ = templateName;
  const char* outer = templateMade;
  templateMade = templateName;
  INT_PTR result = DialogBoxParamA(ModuleInstance(), templateName, owner, Procedure, reinterpret_cast<LPARAM>(this));
  templateMade = outer;
  window_ = nullptr;
  return result < 0 ? 0 : result;
}

INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    reinterpret_cast<Dialog*>(lParam)->window_ = window;
  }
  auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  CatalogueHook(window, message, self != nullptr ? self->templateName_ : templateMade);
  if (self == nullptr) return FALSE;  // messages before the initialisation
  switch (message) {
    case WM_INITDIALOG:
      self->OnInit();
      return TRUE;
    case WM_COMMAND:
      return self->OnCommand(LOWORD(wParam)) ? TRUE : FALSE;
    default:
      return self->OnMessage(message, wParam, lParam) ? TRUE : FALSE;
  }
}
