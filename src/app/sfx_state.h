// SfxState: the module's record of one run, owned by the run sequence and read
// and written by the script, the actions and the command line. What the log,
// the questions and the front ends need of a run is in RunStatus (ui/).
#pragma once

#include <cstdint>

#include "platform/base.h"
#include "ui/prompts.h"
#include "ui/run_status.h"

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
  char title[kNarrowMax];        // the window's caption; empty for the default
  char licenseTitle[kNarrowMax]; // the license window's caption; empty for the default
  bool windowOpen;               // the start window exists (mainWindow)
  char destinationSwitch[kNarrowMax];  // -d<PATH>: wins over the script's Path; empty when not given
  bool testSwitch;               // -t: decode and check every entry, write nothing, run no action
  bool helpSwitch;               // -? or --help: the installer's usage, nothing else
  bool listSwitch;               // --list: the entries, nothing else
  uint32_t filesWritten;         // the last extraction's files and their bytes (decoded, for -t)
  int64_t bytesWritten;
  PasswordHolder password;       // asked once, for the headers and every entry
};

// Lives until exit.
extern SfxState sfx;

class FrontEnd;
// The module's front end: the start window for the run sequence, and the
// questions, log and progress of everything below it (SetExtractionUi).
void SetFrontEnd(FrontEnd* frontEnd);
FrontEnd* GetFrontEnd();

// A fresh record (and a fresh RunStatus): nothing read, nothing set, the
// password wiped. Frees the texts a previous run left.
void ResetSfxState();
