// Exit-code precedence, Terminate and the user-break poll.
#include "platform/error.h"

#include <cstdio>

#include "platform/base.h"
#include "platform/name_template.h"

namespace {

// Used before the entry registers its own hooks: texts are ids, lines go to
// stderr. Nothing is open yet, so there is nothing to close before an exit.
class FallbackHooks : public RunHooks {
 public:
  const char* LoadText(int id) override {
    // The doubled percent leaves a literal %s in the result, so names can still be put into the
    // text: id 5 gives "message 5: %s".
    FormatText(buf_, sizeof buf_, "message %d: %%s", id);  // a built-in template
    return buf_;
  }
  void ReportLine(const char* text) override { ReportLineAlways(text); }
  void ReportLineAlways(const char* text) override {
    // Empty lines are dropped, matching what RunHooks::ReportLine promises.
    if (text[0] != 0) fprintf(stderr, "%s\n", text);
  }
  bool AskRetry(const char*, const char*) override { return false; }
  bool IsRunning() override { return true; }
  void Pump() override {}
  void BeforeExit() override {}

 private:
  char buf_[64];
};

FallbackHooks fallbackHooks;
RunHooks* hooks = &fallbackHooks;
int exitCode = 0;
// The user-break clock: tickTaken tells whether firstTick holds the tick of the first
// CheckUserBreak call.
bool tickTaken = false;
uint32_t firstTick = 0;
bool terminating = false;

void ReportNamed(int id, const char* name) {
  // Room for a full-length name plus the message text.
  char line[kNarrowMax + 1024];
  FormatNameTemplate(line, sizeof line, hooks->LoadText(id), name);
  hooks->ReportLine(line);
}

}  // namespace

// Passing null restores the fallback hooks.
void SetRunHooks(RunHooks* h) { hooks = h != nullptr ? h : &fallbackHooks; }
RunHooks* GetRunHooks() { return hooks; }

int GetExitCode() { return exitCode; }
void ResetErrors() { exitCode = 0; }

// Worked through MergedExitCode: at 2, a 1 keeps 2; at 1, a 2 gives 2; at 2, a 5 gives 5.
void SetExitCode(int code) { exitCode = MergedExitCode(exitCode, code); }

void Terminate(int code) {
  SetExitCode(code);
  if (!terminating) {  // a failure inside the finishing steps must not loop
    terminating = true;
    hooks->BeforeExit();
  }
  ExitProcessNow(code);
}

void ReportOutOfMemory() {
  hooks->ReportLineAlways(hooks->LoadText(kTextNotEnoughMemory));
  Terminate(MemoryError);
}

void ReportOpenError(const char* name) { ReportNamed(kTextCannotOpen, name); }
void ReportCreateError(const char* name) { ReportNamed(kTextCannotCreate, name); }

void ReportReadError(const char* name) {
  ReportNamed(kTextReadError, name);
  Terminate(FatalError);
}

bool AskWriteRetry(const char* name) {
  char text[1280];
  // Uses the same text as the fatal write error, shown in a Retry/Cancel box.
  FormatNameTemplate(text, sizeof text, hooks->LoadText(kTextWriteError), name);
  return hooks->AskRetry(text, hooks->LoadText(kTextError));
}

void ReportWriteError(const char* name) {
  ReportNamed(kTextWriteError, name);
  Terminate(WriteError);
}

void ReportCloseError(const char* name) {
  ReportNamed(kTextCloseError, name);
  Terminate(FatalError);
}

void ReportSeekError(const char* name) {
  ReportNamed(kTextSeekError, name);
  Terminate(FatalError);
}

void CheckUserBreak() {
  uint32_t now = TickCount();
  if (!tickTaken) {
    tickTaken = true;
    firstTick = now;
  }
  // The unsigned subtraction holds across a tick wrap: with firstTick 0xFFFFFFF0 and now 0x50, the
  // difference is 0x60 = 96, so the call still returns early.
  if (now - firstTick <= 100) return;
  if (!hooks->IsRunning()) {
    SetExitCode(UserBreak);
    Terminate(UserBreak);
  }
  hooks->Pump();
}

void ResetUserBreakClock() { tickTaken = false; }
