// The dialog driver of the Windows tests: a console program run under Wine next
// to the module, in the same prefix and on the same display. It reads one
// command per line on standard input and answers with lines on standard output
// (binary mode, flushed after every line, so the test sees each answer at once).
//
// Commands (HWND values are hexadecimal, texts are UTF-8 with \n \r \t \\ escaped):
//   find TITLE [MS]          wait up to MS (default 10000) for a top-level window
//                            with this title -> "window HWND" or "error ..."
//   gone HWND MS             wait up to MS for a window to be destroyed -> "ok"
//   controls HWND            one "control ID CLASS STYLE EXSTYLE X Y W H TEXT" per
//                            child (rectangle in dialog units), then "end"
//   info HWND                "info STYLE EXSTYLE X Y W H VISIBLE TITLE" of a window
//                            (client origin on the screen and client size, in
//                            dialog units)
//   settext HWND ID TEXT     sets a control's text -> "ok"
//   press HWND ID            posts the command of a button -> "ok"
//   close HWND               posts the system close command (the title bar's X) -> "ok"
//   richtext HWND ID         "text TEXT" of a (rich) edit control
//   charformat HWND ID POS   "format EFFECTS COLOR" of the character at POS
//   load PATH                loads a module as a data file -> "ok"
//   template NAME [show]     creates a dialog from the loaded module's template,
//                            hidden unless "show" -> "window HWND"
//   setimage HWND ID bitmap|icon RESID
//                            puts the module's bitmap or icon into a static
//                            control of a window made by "template" -> "ok"
//   destroy HWND             destroys a window made by "template" -> "ok"
//   strings FIRST LAST       "string ID TEXT" for each id that has one, then "end"
//   resource TYPE NAME       "resource SIZE" or "error missing" (numbers as #N)
//   bitmap ID / icon ID      "bitmap W H BITS" / "icon W H" loaded from the module
//   version PATH KEY         "value TEXT" of a version-resource string
//   fixedversion PATH        "fixed FILEMS FILELS PRODUCTMS PRODUCTLS" (hex) of its fixed part
//   fileicons PATH           "icons N W H": ExtractIconEx's icon count and its first large icon's size
//   platform                 "platform N": the platform id the system reports
//   pump MS                  serves this program's windows for MS -> "ok"
//   lnk, stat, hold, release, streams, readstream: see driver_files.cpp
//   quit
// Base units for dialog units come from a hidden dialog of our own with the
// modules' font: MapDialogRect does not work on another process's dialog.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_files.h"

namespace {

HMODULE dataModule = nullptr;
int baseX = 0, baseY = 0;  // pixels per 4 horizontal / 8 vertical dialog units

void Reply(const std::string& line) {
  std::string out = line + "\n";
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
}

std::string ToUtf8(const wchar_t* w, int n = -1) {
  if (n < 0) n = int(wcslen(w));
  if (n == 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string s(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, s.data(), size, nullptr, nullptr);
  return s;
}

std::wstring ToWide(const std::string& s) {
  if (s.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), size);
  return w;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Hex(uintptr_t v) {
  char b[32];
  snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

HWND ParseWindow(const std::string& s) { return reinterpret_cast<HWND>(strtoull(s.c_str(), nullptr, 16)); }

// Splits off the first word; the rest keeps its inner spaces.
std::string NextWord(std::string& rest) {
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return {};
  }
  size_t end = rest.find(' ', start);
  std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  return word;
}

INT_PTR CALLBACK TrivialProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Builds an empty dialog template with DS_SETFONT and the modules' font, makes
// it hidden and reads the base units from it.
void MeasureBaseUnits() {
  alignas(4) WORD buffer[128] = {};
  DLGTEMPLATE* t = reinterpret_cast<DLGTEMPLATE*>(buffer);
  t->style = WS_POPUP | DS_SETFONT | DS_MODALFRAME | WS_CAPTION;
  t->cx = 100;
  t->cy = 100;
  WORD* p = reinterpret_cast<WORD*>(t + 1);
  *p++ = 0;  // no menu
  *p++ = 0;  // default class
  *p++ = 0;  // no title
  *p++ = 8;  // point size
  for (const wchar_t* f = L"MS Sans Serif"; *f; ++f) *p++ = WORD(*f);
  *p++ = 0;
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t, nullptr, TrivialProc, 0);
  RECT r = {0, 0, 4, 8};
  if (dialog != nullptr) {
    MapDialogRect(dialog, &r);
    DestroyWindow(dialog);
  }
  baseX = r.right;
  baseY = r.bottom;
}

int ToDialogX(int px) { return MulDiv(px, 4, baseX); }
int ToDialogY(int px) { return MulDiv(px, 8, baseY); }

std::wstring WindowText(HWND w) {
  wchar_t text[8192];
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 5000, &length))
    return L"";
  text[length < 8191 ? length : 8191] = 0;
  return text;
}

std::string ClassOf(HWND w) {
  wchar_t name[256];
  int n = GetClassNameW(w, name, 256);
  return ToUtf8(name, n);
}

// A control's rectangle in its parent's client area, in dialog units.
void Rectangle(HWND w, int out[4]) {
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  out[0] = ToDialogX(r.left);
  out[1] = ToDialogY(r.top);
  out[2] = ToDialogX(r.right - r.left);
  out[3] = ToDialogY(r.bottom - r.top);
}

void ListControls(HWND dialog) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    int rect[4];
    Rectangle(c, rect);
    char line[256];
    snprintf(line, sizeof line, "control %d %s %08lx %08lx %d %d %d %d ", int(short(GetDlgCtrlID(c))),
             ClassOf(c).c_str(), static_cast<unsigned long>(GetWindowLongW(c, GWL_STYLE)),
             static_cast<unsigned long>(GetWindowLongW(c, GWL_EXSTYLE)), rect[0], rect[1], rect[2], rect[3]);
    Reply(line + Escape(ToUtf8(WindowText(c).c_str())));
  }
  Reply("end");
}

void Info(HWND w) {
  RECT client;
  GetClientRect(w, &client);
  POINT origin = {0, 0};
  ClientToScreen(w, &origin);
  char line[256];
  snprintf(line, sizeof line, "info %08lx %08lx %d %d %d %d %d ",
           static_cast<unsigned long>(GetWindowLongW(w, GWL_STYLE)),
           static_cast<unsigned long>(GetWindowLongW(w, GWL_EXSTYLE)), ToDialogX(origin.x), ToDialogY(origin.y),
           ToDialogX(client.right), ToDialogY(client.bottom), IsWindowVisible(w) ? 1 : 0);
  Reply(line + Escape(ToUtf8(WindowText(w).c_str())));
}

struct FindState {
  std::wstring title;
  HWND found;
};

BOOL CALLBACK FindProc(HWND w, LPARAM param) {
  auto* state = reinterpret_cast<FindState*>(param);
  wchar_t text[512];
  if (GetWindowTextW(w, text, 512) > 0 && state->title == text && IsWindowVisible(w)) {
    state->found = w;
    return FALSE;
  }
  return TRUE;
}

void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  } while (GetTickCount() - start < ms);
}

void Find(const std::string& title, DWORD ms) {
  FindState state{ToWide(title), nullptr};
  DWORD start = GetTickCount();
  for (;;) {
    EnumWindows(FindProc, reinterpret_cast<LPARAM>(&state));
    if (state.found != nullptr) return Reply("window " + Hex(reinterpret_cast<uintptr_t>(state.found)));
    if (GetTickCount() - start >= ms) return Reply("error not found");
    Pump(50);
  }
}

// Memory in the process that owns a window, for messages whose pointers the
// system does not carry across processes.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND w, size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_ != nullptr)
      address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_ != nullptr) CloseHandle(process_);
  }
  bool Ok() const { return address_ != nullptr; }
  void* Address() const { return address_; }
  bool Write(const void* data, size_t n) {
    return WriteProcessMemory(process_, address_, data, n < size_ ? n : size_, nullptr);
  }
  bool Read(void* data, size_t n) { return ReadProcessMemory(process_, address_, data, n < size_ ? n : size_, nullptr); }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  size_t size_;
};

void CharFormat(HWND control, int pos) {
  RemoteBuffer remote(control, sizeof(CHARFORMATW));
  if (!remote.Ok()) return Reply("error no access");
  CHARFORMATW format = {};
  format.cbSize = sizeof format;
  remote.Write(&format, sizeof format);
  SendMessageW(control, EM_SETSEL, pos, pos + 1);
  SendMessageW(control, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(remote.Address()));
  remote.Read(&format, sizeof format);
  char line[96];
  snprintf(line, sizeof line, "format %08lx %06lx", static_cast<unsigned long>(format.dwEffects),
           static_cast<unsigned long>(format.crTextColor));
  Reply(line);
}

LPCWSTR ResourceName(const std::string& s, std::wstring& storage) {
  if (!s.empty() && s[0] == '#') return MAKEINTRESOURCEW(atoi(s.c_str() + 1));
  storage = ToWide(s);
  return storage.c_str();
}

void Resource(const std::string& type, const std::string& name) {
  std::wstring t, n;
  HRSRC found = FindResourceW(dataModule, ResourceName(name, n), ResourceName(type, t));
  if (found == nullptr) return Reply("error missing");
  DWORD size = SizeofResource(dataModule, found);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(dataModule, found)));
  // Text resources (the manifest) are shown too, on one line.
  std::string text = bytes != nullptr && type == "#24" ? Escape(std::string(bytes, size)) : std::string();
  Reply("resource " + std::to_string(size) + (text.empty() ? "" : " " + text));
}

void Version(const std::string& path, const std::string& key) {
  std::wstring file = ToWide(path);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return Reply("error no version");
  void* value = nullptr;
  UINT length = 0;
  std::wstring query = L"\\StringFileInfo\\040904B0\\" + ToWide(key);
  if (!VerQueryValueW(data.data(), query.c_str(), &value, &length) || value == nullptr)
    return Reply("error no value");
  Reply("value " + Escape(ToUtf8(static_cast<wchar_t*>(value))));
}

void FixedVersion(const std::string& path) {
  std::wstring file = ToWide(path);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return Reply("error no version");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
    return Reply("error no fixed part");
  char text[80];
  snprintf(text, sizeof text, "fixed %08lx %08lx %08lx %08lx", fixed->dwFileVersionMS, fixed->dwFileVersionLS,
           fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  Reply(text);
}

void FileIcons(const std::string& path) {
  std::wstring file = ToWide(path);
  UINT count = ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0);
  HICON large = nullptr;
  if (count == 0 || ExtractIconExW(file.c_str(), 0, &large, nullptr, 1) == 0 || large == nullptr)
    return Reply("error no icon");
  ICONINFO info = {};
  BITMAP bits = {};
  GetIconInfo(large, &info);
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  DestroyIcon(large);
  Reply("icons " + std::to_string(count) + " " + std::to_string(bits.bmWidth) + " " + std::to_string(bits.bmHeight));
}

bool Handle(std::string line) {
  std::string command = NextWord(line);
  if (command == "quit") return false;
  if (command == "find") {
    // The title may hold spaces: a trailing number is the deadline.
    DWORD ms = 10000;
    size_t last = line.rfind(' ');
    if (last != std::string::npos && line.find_first_not_of("0123456789", last + 1) == std::string::npos &&
        last + 1 < line.size()) {
      ms = strtoul(line.c_str() + last + 1, nullptr, 10);
      line.resize(last);
    }
    Find(Unescape(line), ms);
  } else if (command == "gone") {
    HWND window = ParseWindow(NextWord(line));
    DWORD ms = strtoul(NextWord(line).c_str(), nullptr, 10);
    DWORD start = GetTickCount();
    while (IsWindow(window) && GetTickCount() - start < ms) Pump(50);
    Reply(IsWindow(window) ? "error still there" : "ok");
  } else if (command == "controls") {
    ListControls(ParseWindow(NextWord(line)));
  } else if (command == "info") {
    Info(ParseWindow(NextWord(line)));
  } else if (command == "settext") {
    HWND dialog = ParseWindow(NextWord(line));
    int id = atoi(NextWord(line).c_str());
    std::wstring text = ToWide(Unescape(line));
    DWORD_PTR result;
    SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_ABORTIFHUNG, 5000, &result);
    Reply("ok");
  } else if (command == "press") {
    HWND dialog = ParseWindow(NextWord(line));
    int id = atoi(NextWord(line).c_str());
    // Posted, not sent: the handler may run a nested modal dialog.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    Reply("ok");
  } else if (command == "close") {
    PostMessageW(ParseWindow(NextWord(line)), WM_SYSCOMMAND, SC_CLOSE, 0);
    Reply("ok");
  } else if (command == "richtext") {
    HWND dialog = ParseWindow(NextWord(line));
    Reply("text " + Escape(ToUtf8(WindowText(GetDlgItem(dialog, atoi(NextWord(line).c_str()))).c_str())));
  } else if (command == "charformat") {
    HWND dialog = ParseWindow(NextWord(line));
    HWND control = GetDlgItem(dialog, atoi(NextWord(line).c_str()));
    CharFormat(control, atoi(NextWord(line).c_str()));
  } else if (command == "load") {
    std::wstring path = ToWide(Unescape(line));
    dataModule = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    Reply(dataModule != nullptr ? "ok" : "error cannot load");
  } else if (command == "template") {
    std::wstring name = ToWide(NextWord(line));
    bool show = NextWord(line) == "show";
    HWND dialog = CreateDialogParamW(dataModule, name.c_str(), nullptr, TrivialProc, 0);
    if (dialog == nullptr) return Reply("error " + std::to_string(GetLastError())), true;
    ShowWindow(dialog, show ? SW_SHOWNORMAL : SW_HIDE);
    if (show) UpdateWindow(dialog);
    Reply("window " + Hex(reinterpret_cast<uintptr_t>(dialog)));
  } else if (command == "setimage") {
    HWND dialog = ParseWindow(NextWord(line));
    int id = atoi(NextWord(line).c_str());
    bool icon = NextWord(line) == "icon";
    HANDLE image = LoadImageW(dataModule, MAKEINTRESOURCEW(atoi(NextWord(line).c_str())),
                              icon ? IMAGE_ICON : IMAGE_BITMAP, 0, 0, icon ? LR_DEFAULTSIZE : 0);
    if (image == nullptr) return Reply("error missing"), true;
    SendDlgItemMessageW(dialog, id, icon ? STM_SETICON : STM_SETIMAGE, icon ? WPARAM(image) : IMAGE_BITMAP,
                        icon ? 0 : LPARAM(image));
    Reply("ok");
  } else if (command == "destroy") {
    DestroyWindow(ParseWindow(NextWord(line)));
    Reply("ok");
  } else if (command == "strings") {
    int first = atoi(NextWord(line).c_str());
    int last = atoi(NextWord(line).c_str());
    for (int id = first; id <= last; ++id) {
      wchar_t text[1024];
      int n = LoadStringW(dataModule, id, text, 1024);
      if (n > 0) Reply("string " + std::to_string(id) + " " + Escape(ToUtf8(text, n)));
    }
    Reply("end");
  } else if (command == "resource") {
    std::string type = NextWord(line);
    Resource(type, NextWord(line));
  } else if (command == "bitmap") {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(dataModule, MAKEINTRESOURCEW(atoi(NextWord(line).c_str())), IMAGE_BITMAP, 0, 0, 0));
    BITMAP info = {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return Reply("error missing"), true;
    Reply("bitmap " + std::to_string(info.bmWidth) + " " + std::to_string(info.bmHeight) + " " +
          std::to_string(info.bmBitsPixel));
    DeleteObject(bitmap);
  } else if (command == "icon") {
    HICON icon = static_cast<HICON>(
        LoadImageW(dataModule, MAKEINTRESOURCEW(atoi(NextWord(line).c_str())), IMAGE_ICON, 32, 32, 0));
    ICONINFO info = {};
    BITMAP bits = {};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return Reply("error missing"), true;
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bits, &bits);
    Reply("icon " + std::to_string(bits.bmWidth) + " " + std::to_string(bits.bmHeight));
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  } else if (command == "fixedversion") {
    FixedVersion(Unescape(NextWord(line)));
  } else if (command == "fileicons") {
    FileIcons(Unescape(NextWord(line)));
  } else if (command == "version") {
    std::string path = Unescape(NextWord(line));
    Version(path, NextWord(line));
  } else if (command == "platform") {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    Reply("platform " + std::to_string(info.dwPlatformId));
  } else if (command == "pump") {
    Pump(strtoul(NextWord(line).c_str(), nullptr, 10));
    Reply("ok");
  } else {
    std::string answer;
    Reply(FileCommand(command, Unescape(line), &answer) ? answer : "error unknown command");
  }
  return true;
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  LoadLibraryW(L"riched20.dll");
  MeasureBaseUnits();
  Reply("ready " + std::to_string(baseX) + " " + std::to_string(baseY));
  char buffer[8192];
  while (fgets(buffer, sizeof buffer, stdin) != nullptr) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!Handle(line)) break;
  }
  return 0;
}
