// Library loading restricted to the system folder (see system_libraries.h).
//
// Where the system has SetDefaultDllDirectories (Windows 8 on, and Windows 7
// and Vista with the update that added it), one call makes the system folder
// the only place searched, also for the libraries that system libraries load
// themselves. Elsewhere the current folder is taken out of the search
// (SetDllDirectoryW with an empty string, from XP SP1 on) and every library the
// module loads is loaded by its full path in the system folder, its own
// dependencies then searched from there. The import table holds only kernel32,
// advapi32 and msvcrt, which the loader maps before our entry runs; everything
// else is delay-loaded through the hook below or loaded here by name.
#include "platform/win32/system_libraries.h"

#include <delayimp.h>

#include <cstring>

#include "platform/error.h"

namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
bool searchRestricted = false;                 // SetDefaultDllDirectories took effect

// The delay-load helper asks before it loads a library by its bare name; the
// library comes from here instead. Given nothing, the helper would search for
// the name itself, the installer's folder first where the search is not
// limited: a system library that is not in the system folder ends the run.
FARPROC WINAPI DelayLoadHook(unsigned notice, PDelayLoadInfo info) {
  if (notice != dliNotePreLoadLibrary) return nullptr;
  HMODULE library = LoadSystemLibrary(info->szDll);
  if (library == nullptr) ExitProcess(FatalError);
  return reinterpret_cast<FARPROC>(library);
}

}  // namespace

void RestrictLibrarySearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto setDefault = LibraryFunction<BOOL(WINAPI*)(DWORD)>(kernel, "SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(kSearchSystem32)) {
    searchRestricted = true;
  } else if (auto setDirectory = LibraryFunction<BOOL(WINAPI*)(LPCWSTR)>(kernel, "SetDllDirectoryW")) {
    setDirectory(L"");
  }
  __pfnDliNotifyHook2 = DelayLoadHook;
}

HMODULE LoadSystemLibrary(const char* name) {
  if (searchRestricted) return LoadLibraryExA(name, nullptr, kSearchSystem32);
  // The full path: wide where the system has the wide calls, 8-bit on the 9x family.
  size_t length = std::strlen(name);
  wchar_t wide[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(wide, MAX_PATH);
  if (n != 0 && n < MAX_PATH) {
    if (n + 1 + length > MAX_PATH) return nullptr;
    wide[n++] = L'\\';
    for (size_t i = 0; i <= length; ++i) wide[n + i] = wchar_t(static_cast<unsigned char>(name[i]));
    return LoadLibraryExW(wide, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  char path[MAX_PATH + 1];
  n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || n + 1 + length > MAX_PATH) return nullptr;
  path[n++] = '\\';
  std::memcpy(path + n, name, length + 1);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
