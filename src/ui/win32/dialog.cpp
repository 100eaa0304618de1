// The dialog base: one procedure for every prompt dialog.
#include "ui/win32/dialog.h"

#include <cstdlib>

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

HBITMAP SetFittedBitmap(HWND dialog, int id, HBITMAP bitmap) {
  HWND control = GetDlgItem(dialog, id);
  BITMAP image;
  RECT area;
  HBITMAP fitted = nullptr;
  if (control != nullptr && GetObjectA(bitmap, sizeof image, &image) != 0 && image.bmWidth > 0 &&
      image.bmHeight > 0 && GetClientRect(control, &area) && area.right > 0 && area.bottom > 0) {
    // The largest size with the picture's proportions that fits the control.
    int width = area.right, height = MulDiv(image.bmHeight, area.right, image.bmWidth);
    if (height > area.bottom) {
      height = area.bottom;
      width = MulDiv(image.bmWidth, area.bottom, image.bmHeight);
    }
    // A picture within a pixel or two of that size is used as it is, sharp.
    if (width > 0 && height > 0 && (abs(width - image.bmWidth) > 2 || abs(height - image.bmHeight) > 2)) {
      // Otherwise a copy of the control's size: the picture stretched over all
      // of it (for the margins), then drawn with its proportions in the middle.
      HDC screen = GetDC(nullptr);
      HDC from = CreateCompatibleDC(screen);
      HDC to = CreateCompatibleDC(screen);
      fitted = CreateCompatibleBitmap(screen, area.right, area.bottom);
      if (from != nullptr && to != nullptr && fitted != nullptr) {
        HGDIOBJ oldFrom = SelectObject(from, bitmap);
        HGDIOBJ oldTo = SelectObject(to, fitted);
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, area.right, area.bottom, from, 0, 0, image.bmWidth, image.bmHeight, SRCCOPY);
        StretchBlt(to, (area.right - width) / 2, (area.bottom - height) / 2, width, height, from, 0, 0,
                   image.bmWidth, image.bmHeight, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
      } else if (fitted != nullptr) {
        DeleteObject(fitted);
        fitted = nullptr;
      }
      if (from != nullptr) DeleteDC(from);
      if (to != nullptr) DeleteDC(to);
      ReleaseDC(nullptr, screen);
    }
  }
  SendDlgItemMessageA(dialog, id, STM_SETIMAGE, IMAGE_BITMAP,
                      reinterpret_cast<LPARAM>(fitted != nullptr ? fitted : bitmap));
  return fitted;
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
