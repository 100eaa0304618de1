// The message catalogue's part in every dialog of the Windows module. Each
// dialog procedure calls CatalogueHook first, for every message, with its
// template name:
//
//   INT_PTR CALLBACK StartDialog::Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
//     CatalogueHook(w, m, "STARTDLG");
//     ...
//
// WM_SETFONT (sent before WM_INITDIALOG to a dialog with a font) mirrors the
// dialog when the catalogue asks for right-to-left layout; WM_INITDIALOG scales
// the dialog and its controls by the template's size entry and replaces its
// title and every control's text. Other messages pass untouched. Without a
// catalogue nothing changes.
#pragma once

#include <windows.h>

void CatalogueHook(HWND dialog, UINT message, const char* templateName);
