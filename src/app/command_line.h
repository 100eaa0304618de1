// The module's command line: the command tail handed to Setup and Presetup, and
// the silent switch.
#pragma once

// Sets commandTail, silentMode and silentSwitch of the run state, and the
// switches -d<PATH> (destinationSwitch), -t (testSwitch), -? and --help
// (helpSwitch) and --list (listSwitch). Each switch is a whole word; every
// switch stays in the tail handed to Setup.
void ParseCommandLine(const char* commandLine);
// Rebuilds a Windows-style command line from an argument vector: the first
// argument in double quotes, each further one after a space, quoted when it is
// empty or holds a space or a double quote (an inner quote written twice).
// Returns false when it does not fit.
bool JoinCommandLine(int argc, char** argv, char* out, int size);
