// zubmarker.exe: the Setup and Presetup program of the Windows backend tests.
// It writes its command line, its arguments one a line and its working folder
// and what that folder holds to the file named by %ZUBTEST_OUT% (through a rename, so a reader never sees
// half of it), after sleeping %ZUBTEST_SLEEP% milliseconds when that is set, so
// a test can tell whether the module waited for it.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

int main() {
  wchar_t out[MAX_PATH], pause[32];
  if (GetEnvironmentVariableW(L"ZUBTEST_OUT", out, MAX_PATH) == 0) return 2;
  if (GetEnvironmentVariableW(L"ZUBTEST_SLEEP", pause, 32) != 0) Sleep(DWORD(_wtoi(pause)));
  std::string text = "cmdline=" + Utf8(GetCommandLineW()) + "\n";
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i) text += "arg=" + Utf8(argv[i]) + "\n";
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  text += "cwd=" + Utf8(cwd) + "\n";
  WIN32_FIND_DATAW found;  // what the folder held when it ran
  HANDLE find = FindFirstFileW(L"*", &found);
  if (find != INVALID_HANDLE_VALUE) {
    do
      if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
        text += "file=" + Utf8(found.cFileName) + "\n";
    while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::wstring part = std::wstring(out) + L".part";
  HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(h);
  return MoveFileExW(part.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
