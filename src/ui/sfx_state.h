// SfxState: the one process-wide record of a run, read and written by the run
// driver, the script, the start window and the prompts.
#pragma once

#include <cstdint>

#include "platform/base.h"

enum RunState : int32_t { Running = 0, Cancelled = 1, Closed = 2 };

struct SfxState {
  char ownPath[kNarrowMax];      // the module's own file, which is also the archive
  char commandTail[kNarrowMax];  // from the first space or slash after the program name
  int32_t silentMode;            // 0 interactive, 1 hidden, 2 shown with Install started at once
  bool silentSwitch;
  bool tempMode;
  bool keepTempFolder;
  bool savePathEnabled;
  char defaultPath[kNarrowMax];
  char* commentText;             // the installer script, zero-terminated; null when none
  int32_t commentLength;
  char* introText;
  char* licenseText;
  RunState runState;
  int32_t errorCount;
  bool extracting;
  bool finished;
  bool fatalWait;
  bool logMode;
  bool overwriteAll;
  bool skipExisting;
  char password[128];
  char title[kNarrowMax];        // the window's caption; empty for the default
  char licenseTitle[kNarrowMax]; // the license window's caption; empty for the default
  bool windowOpen;               // the start window exists (mainWindow)
};

// Zeroed at start; lives until exit.
extern SfxState sfx;
