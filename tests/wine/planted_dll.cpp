// zubplanted.dll: the stand-in for a DLL an attacker leaves beside an installer.
// Copied under the names of system libraries into the installer's folder; when
// anything loads it, it writes "planted-NAME" (its own file name) into that
// folder, so a test sees every load. Kernel32 only, no C runtime: it must load
// under any name and run before anything else could stop it.
#include <windows.h>

extern "C" BOOL WINAPI PlantedMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 16];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  DWORD slash = n;
  while (slash > 0 && path[slash - 1] != L'\\' && path[slash - 1] != L'/') --slash;
  wchar_t marker[MAX_PATH + 16];
  DWORD m = 0;
  for (DWORD i = 0; i < slash; ++i) marker[m++] = path[i];
  for (const wchar_t* p = L"planted-"; *p != 0; ++p) marker[m++] = *p;
  for (DWORD i = slash; i < n && m < MAX_PATH + 15; ++i) marker[m++] = path[i];
  marker[m] = 0;
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, "loaded\r\n", 8, &written, nullptr);
    CloseHandle(file);
  }
  return TRUE;
}
