// The process-wide exit code with its precedence rules, the fatal stop, and the
// user-break poll.
//
// The bottom layer cannot see the run state, the texts, the log or the front end,
// so the program's entry registers a RunHooks object for them at start-up.
#pragma once

#include <cstdint>

#include "platform/text_ids.h"

enum ExitCode : int {
  Success = 0,
  Warning = 1,
  FatalError = 2,
  CrcError = 3,
  WriteError = 5,
  OpenError = 6,
  MemoryError = 8,
  CreateError = 9,
  UserBreak = 255,
};

class RunHooks {
 public:
  virtual ~RunHooks() = default;
  // The text of a string id (through the message catalogue); never null.
  virtual const char* LoadText(int id) = 0;
  // Writes one error line to the log and counts it; nothing once the run is no
  // longer running, nothing for an empty text.
  virtual void ReportLine(const char* text) = 0;
  // Writes an error line whatever the run state ("Not enough memory").
  virtual void ReportLineAlways(const char* text) = 0;
  // The Retry/Cancel box of a failed write; true for Retry.
  virtual bool AskRetry(const char* text, const char* caption) = 0;
  virtual bool IsRunning() = 0;
  // Serves one pending front-end event, if any.
  virtual void Pump() = 0;
  // The run ends now (a fatal stop): closes every open file, removing unfinished
  // outputs, then shows the log with a Close button and waits for the user.
  virtual void BeforeExit() = 0;
};

void SetRunHooks(RunHooks* hooks);
RunHooks* GetRunHooks();

// The run's exit code once `code` happens where it was `current`: 1 and 255 are
// kept only over 0, 2 only over 0 and 1; any other code replaces.
constexpr int MergedExitCode(int current, int code) {
  switch (code) {
    case Warning:
    case UserBreak:
      return current == 0 ? code : current;
    case FatalError:
      return current == 0 || current == Warning ? code : current;
    default:
      return code;
  }
}

int GetExitCode();
// A new operation: exit code 0.
void ResetErrors();
// The exit code becomes MergedExitCode(GetExitCode(), code).
void SetExitCode(int code);
// Records the code, runs the hooks' BeforeExit once (closing every open file and
// letting the user read the log), and ends the process with this code.
[[noreturn]] void Terminate(int code);

[[noreturn]] void ReportOutOfMemory();
void ReportOpenError(const char* name);
void ReportCreateError(const char* name);
[[noreturn]] void ReportReadError(const char* name);
bool AskWriteRetry(const char* name);
[[noreturn]] void ReportWriteError(const char* name);
[[noreturn]] void ReportCloseError(const char* name);
[[noreturn]] void ReportSeekError(const char* name);

// After the first 100 ms of its first call: ends the run with 255 when the run is
// no longer running, else serves one pending front-end event.
void CheckUserBreak();
// Forgets the first-call tick (tests, and each process start).
void ResetUserBreakClock();

// Milliseconds from an arbitrary start; wraps like a 32-bit tick count.
uint32_t TickCount();
// Ends the process at once with the code (no teardown).
[[noreturn]] void ExitProcessNow(int code);
