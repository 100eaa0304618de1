// The Windows module's entry: runs the module with its own command line and
// path, and ends the process with the run's exit code.
#include <windows.h>

#include "app/run_driver.h"
#include "platform/error.h"
#include "ui/win32/start_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  static char ownPath[1024];
  if (GetModuleFileNameA(nullptr, ownPath, sizeof ownPath) == 0) ExitProcess(FatalError);
  static StartWindowFrontEnd frontEnd;
  ExitProcessNow(RunModule(GetCommandLineA(), ownPath, &frontEnd));
}
