// Translating, scaling and mirroring a dialog as the message catalogue says.
// Sizes are computed in 64 bits and clamped, so a hostile size entry cannot
// overflow; the percentages themselves are limited by CatalogueScale.
#include "ui/win32/catalogue_hook.h"

#include "ui/catalogue.h"

namespace {

constexpr int kMaxChildren = 512;
constexpr int kTextSize = 1024;

int Scaled(long value, int percent) {
  long long r = (long long)value * percent / 100;
  if (r > 0x3FFFFFFF) r = 0x3FFFFFFF;
  if (r < -0x3FFFFFFF) r = -0x3FFFFFFF;
  return int(r);
}

void TranslateWindowText(HWND window, const char* templateName) {
  char text[kTextSize];
  if (GetWindowTextA(window, text, sizeof text) <= 0) return;
  LookupText(text, text, sizeof text, templateName, kCatalogueDialog);
  SetWindowTextA(window, text);
}

void InitDialog(HWND dialog, const char* templateName) {
  int widthPercent, heightPercent;
  CatalogueScale(templateName, &widthPercent, &heightPercent);
  bool scaled = widthPercent != 100 || heightPercent != 100;
  RECT w, c;
  GetWindowRect(dialog, &w);
  GetClientRect(dialog, &c);
  int borderWidth = (w.right - w.left + 1) - c.right;
  int borderHeight = (w.bottom - w.top + 1) - c.bottom;
  if (scaled)
    SetWindowPos(dialog, nullptr, 0, 0, Scaled(c.right, widthPercent) + borderWidth,
                 Scaled(c.bottom, heightPercent) + borderHeight, 0x206);
  // The title: its text is looked up even when empty, as a title may be supplied.
  char title[kTextSize];
  GetWindowTextA(dialog, title, sizeof title);
  LookupText(title, title, sizeof title, templateName, kCatalogueDialog);
  SetWindowTextA(dialog, title);
  borderHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  // A mirrored dialog places its children from the right edge of its client
  // area, so a left offset measured on the screen would throw each control to
  // the other side (the bitmap out of the window). There the horizontal place
  // is the child's own, in the dialog's mirrored client coordinates.
  bool mirrored = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; child != nullptr && i < kMaxChildren; ++i) {
    TranslateWindowText(child, templateName);
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      long left = r.left - w.left - borderWidth / 2;
      if (mirrored) {
        RECT m = r;
        MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&m), 2);  // swaps left and right
        left = m.left;
      }
      SetWindowPos(child, nullptr, Scaled(left, widthPercent),
                   Scaled(r.top - w.top - borderHeight, heightPercent),
                   Scaled(r.right - r.left + 1, widthPercent),
                   Scaled(r.bottom - r.top + 1, heightPercent), 0x204);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

void CatalogueHook(HWND dialog, UINT message, const char* templateName) {
  if (message == WM_SETFONT) {
    if (CatalogueRtl())
      SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    if (HasCatalogue()) InitDialog(dialog, templateName);
  }
}
