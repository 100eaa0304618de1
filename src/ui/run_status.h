// RunStatus: what the log, the questions and the front ends share of a run.
// The run sequence (the module's, or one zubpak command) resets it at the start
// and sets the window's phases; the log counts errors into it; a Cancel anywhere
// ends the running state, which every poll of the extraction reads.
#pragma once

#include <cstdint>

enum RunState : int32_t { Running = 0, Cancelled = 1, Closed = 2 };

struct RunStatus {
  RunState runState;
  int32_t errorCount;
  bool logMode;       // the text area holds the log
  bool overwriteAll;  // replace answers that hold for the rest of the run
  bool skipExisting;
  bool extracting;    // the start window's phases: Install is extracting,
  bool finished;      // the run is over and the log stays for the user,
  bool fatalWait;     // after a fatal error
};

extern RunStatus runStatus;

// Zeroes the status: running, no errors.
void ResetRunStatus();
