// The run sequence of the module, from the command line to the exit code, written
// against the front-end interface so that every front end drives the same steps.
#pragma once

class FrontEnd;

// Runs the module and returns its exit code. commandLine is Windows-style (the
// program name first); ownPath is the module's own file.
int RunModule(const char* commandLine, const char* ownPath, FrontEnd* frontEnd);

// Reads the archive comment of ownPath into the run state.
void LoadScript(const char* ownPath);
// Builds the extraction options and runs the extraction once.
void StartExtraction(const char* ownPath);
// After a fatal error or a user break: shows the log with a Close button and
// returns when the user has closed it.
void FinishWindow();
