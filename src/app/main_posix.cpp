// The Linux module's entry: rebuilds the Windows-style command line the run
// sequence parses, and runs it with the terminal front end.
#include <cstdio>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "fs/file_ops.h"
#include "platform/error.h"
#include "platform/name_template.h"
#include "ui/posix/terminal_front_end.h"

int main(int argc, char** argv) {
  static char commandLine[kNarrowMax];
  static char ownPath[kNarrowMax];
  JoinCommandLine(argc, argv, commandLine, sizeof commandLine);
  if (!GetModulePath(ownPath, sizeof ownPath)) {
    fprintf(stderr, "Cannot find the program's own file\n");
    return FatalError;
  }
  SetSystemNames(true);  // names in the log and messages as a person types them
  static TerminalFrontEnd frontEnd;
  ExitProcessNow(RunModule(commandLine, ownPath, &frontEnd));
}
