// The start window on Win32. The run sequence (window initialisation, Install,
// Cancel) lives in the run driver; this file only realises the window's side:
// set-up, the log with its character formats, progress and the folder browser.
#include "ui/win32/start_window.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "platform/base.h"
#include "platform/win32/system_libraries.h"
#include "ui/run_status.h"
#include "ui/texts.h"
#include "ui/win32/catalogue_hook.h"
#include "ui/win32/dialog.h"
#include "ui/win32/license_dialog.h"
#include "ui/win32/password_dialog.h"
#include "ui/win32/rename_dialog.h"
#include "ui/win32/replace_dialog.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/volume_dialog.h"

namespace {

constexpr COLORREF kErrorColour = 0x0000A0;  // red 160, green 0, blue 0
constexpr DWORD kRichEditStyle = 0x50A10844;  // child, visible, border, vscroll, tab stop, read-only,
                                              // auto vscroll, multi-line
constexpr UINT kAfterNoMoveNoSize = 0x203;    // SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER
static_assert(kAfterNoMoveNoSize == (SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER));

// The major version on the NT family, 0 on the 9x family.
int NtMajorVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? int(info.dwMajorVersion) : 0;
}

// Path completion in the destination box, from NT 5 on, and only when the shell's
// helper library is already in the process (it is not loaded for this).
void AutoComplete(HWND box) {
  using AutoCompleteFunction = HRESULT(WINAPI*)(HWND, DWORD);
  static AutoCompleteFunction function = nullptr;
  if (NtMajorVersion() < 5) return;
  if (function == nullptr) {
    HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
    if (shlwapi == nullptr) return;
    function = reinterpret_cast<AutoCompleteFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(shlwapi, "SHAutoComplete")));
    if (function == nullptr) return;
  }
  char name[64];
  GetClassNameA(box, name, sizeof name);
  HWND edit = lstrcmpiA(name, "EDIT") == 0 ? box : FindWindowExA(box, nullptr, "EDIT", nullptr);
  if (edit != nullptr) function(edit, 0x10);  // SHACF_FILESYS_ONLY
}

}  // namespace

void StartWindowFrontEnd::RunStartWindow(StartWindowEvents* events) {
  events_ = events;
  module_ = GetModuleHandleA(nullptr);
  icon_ = LoadIconA(module_, MAKEINTRESOURCEA(IDI_MODULE));
  bitmap_ = LoadBitmapA(module_, MAKEINTRESOURCEA(IDB_MODULE));
  // The rich-edit libraries and the common controls, all from the system
  // folder; a missing one leaves the plain control in place.
  HMODULE riched32 = LoadSystemLibrary("riched32.dll");
  HMODULE riched20 = LoadSystemLibrary("riched20.dll");
  InitCommonControlsLibrary();
  if (HMODULE comctl = LoadSystemLibrary("COMCTL32.DLL")) {
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = LibraryFunction<InitFunction>(comctl, "InitCommonControlsEx");
    INITCOMMONCONTROLSEX classes = {8, 0x7FF};
    static_assert(sizeof classes == 8);
    if (init != nullptr) init(&classes);
    FreeLibrary(comctl);
  }
  DialogBoxParamA(module_, "STARTDLG", nullptr, Procedure, reinterpret_cast<LPARAM>(this));
  window_ = nullptr;
  SetPromptOwner(nullptr);
  licenseView_.Destroy();
  textView_.Destroy();
  if (riched20 != nullptr) FreeLibrary(riched20);
  if (riched32 != nullptr) FreeLibrary(riched32);
  if (icon_ != nullptr) DestroyIcon(icon_);
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  if (fittedBitmap_ != nullptr) DeleteObject(fittedBitmap_);
}

INT_PTR CALLBACK StartWindowFrontEnd::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(window, DWLP_USER, lParam);
  CatalogueHook(window, message, "STARTDLG");
  auto* self = reinterpret_cast<StartWindowFrontEnd*>(GetWindowLongPtrA(window, DWLP_USER));
  if (self == nullptr) return FALSE;  // messages before the initialisation
  switch (message) {
    case WM_INITDIALOG:
      // Install or Cancel pressed while the HTML view waits for its browser
      // (messages are served then) run once the initialisation is over.
      self->SetUp(window);
      self->events_->OnInit();
      if (self->deferredCommand_ != 0) PostMessageA(window, WM_COMMAND, self->deferredCommand_, 0);
      self->deferredCommand_ = 0;
      return TRUE;
    case WM_ACTIVATE:
      // The dialog gives the focus back to the log by selecting all of it; once
      // the default handling is done, leave the caret at the end instead.
      if (LOWORD(wParam) != WA_INACTIVE && self->logStarted_)
        PostMessageA(self->Control(IDC_START_TEXT), EM_SETSEL, 100000000, 100000000);
      break;
    case WM_COMMAND:
      if (self->viewWaiting_ && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        self->deferredCommand_ = LOWORD(wParam);
        return TRUE;
      }
      switch (LOWORD(wParam)) {
        case IDOK: self->events_->OnInstall(); return TRUE;
        case IDCANCEL: self->events_->OnCancel(); return TRUE;
        case IDC_START_BROWSE: self->Browse(); return TRUE;
      }
      break;
  }
  return FALSE;
}

void StartWindowFrontEnd::SetUp(HWND window) {
  window_ = window;
  SetPromptOwner(window);
  if (icon_ != nullptr) SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  if (bitmap_ != nullptr) fittedBitmap_ = SetFittedBitmap(window, IDC_START_BITMAP, bitmap_);
  // The text area becomes a rich-edit control one unit larger each way, in the
  // same place in the tab order; without rich edit the plain control stays.
  HWND old = Control(IDC_START_TEXT);
  RECT r;
  GetWindowRect(old, &r);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
  HWND rich = CreateWindowExA(0, "RichEdit", "", kRichEditStyle, r.left, r.top, r.right - r.left + 1,
                              r.bottom - r.top + 1, window, reinterpret_cast<HMENU>(IDC_START_TEXT), module_,
                              nullptr);
  if (rich != nullptr) {
    SetWindowPos(rich, old, 0, 0, 0, 0, kAfterNoMoveNoSize);
    DestroyWindow(old);
    SendMessageA(rich, WM_SETFONT, SendMessageA(window, WM_GETFONT, 0, 0), 0);
    SendMessageA(rich, EM_EXLIMITTEXT, 0, 0x400000);
    richEdit_ = true;
  }
  if (title_[0] != 0) SetWindowTextA(window, title_);
  SetDlgItemTextA(window, IDC_START_DESTINATION, destination_);
  AutoComplete(Control(IDC_START_DESTINATION));
}

void StartWindowFrontEnd::EndWindow(int result) {
  if (window_ != nullptr) EndDialog(window_, result);
}

void StartWindowFrontEnd::GetDestination(char* out, int size) {
  if (window_ == nullptr) {
    CopyText(out, destination_, size);
    return;
  }
  GetDlgItemTextA(window_, IDC_START_DESTINATION, out, size);
}

void StartWindowFrontEnd::SetDestination(const char* text) {
  CopyText(destination_, text, sizeof destination_);
  if (window_ != nullptr) SetDlgItemTextA(window_, IDC_START_DESTINATION, text);
}

void StartWindowFrontEnd::EnableControl(int id, bool on) {
  if (window_ != nullptr) EnableWindow(Control(id), on);
}

void StartWindowFrontEnd::SetInstallCaption(const char* text) {
  if (window_ != nullptr) SetDlgItemTextA(window_, IDOK, text);
}

void StartWindowFrontEnd::SetTitle(const char* text) {
  CopyText(title_, text, sizeof title_);
  if (window_ != nullptr) SetWindowTextA(window_, text);
}

// The HTML view over the text area; once the log has started the area is the
// log's for good.
void StartWindowFrontEnd::ShowText(const char* text) {
  if (window_ == nullptr || logStarted_) return;
  viewWaiting_ = true;
  textView_.ShowText(module_, Control(IDC_START_TEXT), text);
  viewWaiting_ = false;
}

void StartWindowFrontEnd::ClearText() {
  if (window_ == nullptr) return;
  SendDlgItemMessageA(window_, IDC_START_TEXT, EM_SETSEL, 0, -1);
  SendDlgItemMessageA(window_, IDC_START_TEXT, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void StartWindowFrontEnd::SendInstall() {
  if (window_ != nullptr) SendMessageA(window_, WM_COMMAND, IDOK, 0);
}

void StartWindowFrontEnd::QueueInstall() {
  if (window_ != nullptr) PostMessageA(window_, WM_COMMAND, IDOK, 0);
}

void StartWindowFrontEnd::ShowWindow(bool show) {
  if (window_ != nullptr) ::ShowWindow(window_, show ? SW_SHOWNORMAL : SW_HIDE);
}

bool StartWindowFrontEnd::IsWindowVisible() { return window_ != nullptr && ::IsWindowVisible(window_); }

// Owned by the start window while it exists; the thread's last error survives
// the box, so that a caller can still report it.
int StartWindowFrontEnd::ShowMessage(const char* text, const char* caption, unsigned style) {
  DWORD error = GetLastError();
  int answer = MessageBoxA(window_, text, caption, style);
  SetLastError(error);
  return answer;
}

namespace {

// The report for a message box, whose font is not of fixed width: the columns
// (two or more spaces) become tabs, the indentation goes, and a first line
// that repeats the caption is left to the caption.
void ReportForBox(const char* title, const char* text, char* out, int size) {
  size_t titleLength = strlen(title);
  if (strncmp(text, title, titleLength) == 0 && text[titleLength] == '\n') {
    text += titleLength + 1;
    while (*text == '\n') ++text;
  }
  int n = 0;
  bool lineStart = true;
  for (const char* p = text; *p != 0 && n < size - 1; ++p) {
    if (*p == ' ' && (lineStart || p[1] == ' ')) {
      while (p[1] == ' ') ++p;
      if (!lineStart && p[1] != '\n' && p[1] != 0) out[n++] = '\t';
      continue;
    }
    lineStart = *p == '\n';
    out[n++] = *p;
  }
  out[n] = 0;
}

}  // namespace

// A message box of its own (there is no window yet); with -s none, and the text
// goes to standard output when the caller gave the program one.
void StartWindowFrontEnd::ShowReport(const char* title, const char* text, bool quiet) {
  if (!quiet) {
    int size = int(strlen(text)) + 1;
    char* shown = static_cast<char*>(malloc(size_t(size)));
    if (shown != nullptr) ReportForBox(title, text, shown, size);
    MessageBoxA(nullptr, shown != nullptr ? shown : text, title, MB_OK | MB_ICONINFORMATION);
    free(shown);
    return;
  }
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text, DWORD(strlen(text)), &written, nullptr);
}

// One message, if one is waiting. While a fatal stop waits for the user to
// close the window nothing else runs, so the wait sleeps instead of spinning
// (until any message is in the queue, also one already seen).
void StartWindowFrontEnd::Pump() {
  if (runStatus.fatalWait && !runStatus.extracting && runStatus.runState != Closed)
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void StartWindowFrontEnd::AppendLogLine(const char* text, bool error) {
  if (window_ == nullptr) return;
  HWND log = Control(IDC_START_TEXT);
  if (!logStarted_) {  // the first line replaces the text
    logStarted_ = true;
    textView_.CloseView();
    ::ShowWindow(log, SW_SHOW);
    SendMessageA(log, EM_SETSEL, 0, -1);
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  SendMessageA(log, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  static_assert(sizeof(CHARFORMATA) == 60);
  if (richEdit_) {
    SendMessageA(log, EM_GETCHARFORMAT, 0, reinterpret_cast<LPARAM>(&format));
    format.cbSize = sizeof format;
    format.bPitchAndFamily = 0;
    format.dwMask = CFM_BOLD;
    if (error) {
      format.dwEffects = (format.dwEffects & ~CFE_AUTOCOLOR) | CFE_BOLD;
      format.crTextColor = kErrorColour;
      format.dwMask |= CFM_COLOR;
    }
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(log, EM_SETSEL, 100000000, 100000000);
  if (error && richEdit_) {
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void StartWindowFrontEnd::SetProgress(int percent) {
  if (window_ != nullptr) SendDlgItemMessageA(window_, IDC_START_PROGRESS, PBM_SETPOS, percent, 0);
}

void StartWindowFrontEnd::Browse() {
  BROWSEINFOA info = {};
  info.hwndOwner = window_;
  info.lpszTitle = LoadText(kTextSelectFolder);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  static_assert((BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE) == 0x41);
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list == nullptr) return;
  char path[MAX_PATH];
  bool chosen = SHGetPathFromIDListA(list, path);
  CoTaskMemFree(list);
  if (chosen) SetDlgItemTextA(window_, IDC_START_DESTINATION, path);
}

// The prompts. The password is read into the caller's buffer and nowhere else.
bool StartWindowFrontEnd::PasswordDialog(const char* name, char* out, int size) {
  ::PasswordDialog dialog;
  return dialog.Ask(PromptOwner(), name, out, size);
}

bool StartWindowFrontEnd::NextVolumeDialog(char* name, int size) {
  VolumeDialog dialog;
  return dialog.Ask(PromptOwner(), name, size);
}

int StartWindowFrontEnd::ReplaceDialog(const char* name, uint32_t newSize, uint32_t newDosTime) {
  ::ReplaceDialog dialog;
  return dialog.Ask(PromptOwner(), name, newSize, newDosTime);
}

bool StartWindowFrontEnd::RenameDialog(char* name, int size) {
  ::RenameDialog dialog;
  return dialog.Ask(PromptOwner(), name, size);
}

bool StartWindowFrontEnd::LicenseDialog(const char* title, const char* text) {
  ::LicenseDialog dialog;
  return dialog.Ask(PromptOwner(), &licenseView_, bitmap_, title, text);
}
