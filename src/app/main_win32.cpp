// The Windows module's entry: limits where libraries are searched, then starts
// the C runtime, which runs the static initialisers and WinMain; WinMain runs
// the module with its own command line and path and ends the process with the
// run's exit code.
#include <windows.h>

#include "app/run_driver.h"
#include "platform/error.h"
#include "platform/win32/system_libraries.h"
#include "ui/win32/start_window.h"

extern "C" int WinMainCRTStartup();

// The process entry (the linker's entry symbol, see CMakeLists.txt). Nothing
// before it runs code of ours or loads a library beyond the import table.
extern "C" __attribute__((force_align_arg_pointer)) int ZubStart() __asm__("ZubStart");
extern "C" int ZubStart() {
  RestrictLibrarySearch();
  return WinMainCRTStartup();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  static char ownPath[1024];
  if (GetModuleFileNameA(nullptr, ownPath, sizeof ownPath) == 0) ExitProcess(FatalError);
  static StartWindowFrontEnd frontEnd;
  ExitProcessNow(RunModule(GetCommandLineA(), ownPath, &frontEnd));
}
