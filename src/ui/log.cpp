// Log lines and messages. Every line goes to the front end; the first one turns
// the text area into the log.
#include "ui/log.h"

#include <cstdarg>
#include <cstdio>

#include "ui/front_end.h"
#include "ui/sfx_state.h"
#include "ui/texts.h"

SfxState sfx;

namespace {

FrontEnd* frontEnd = nullptr;

void Append(const char* text, bool error) {
  sfx.logMode = true;
  if (frontEnd != nullptr) frontEnd->AppendLogLine(text, error);
}

}  // namespace

void SetFrontEnd(FrontEnd* f) { frontEnd = f; }
FrontEnd* GetFrontEnd() { return frontEnd; }

void LogLine(const char* format, ...) {
  char line[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Append(line, false);
}

void LogError(const char* format, ...) {
  if (format == nullptr) {
    ++sfx.errorCount;
    return;
  }
  if (format[0] == 0) return;
  char line[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Append(line, true);
  ++sfx.errorCount;
}

void ReportMessage(const char* format, ...) {
  if (sfx.runState != Running || format == nullptr || format[0] == 0) return;
  char line[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  LogError("%s", line);
}

void ReportLineAlways(const char* text) {
  if (text[0] == 0) return;
  Append(text, true);
  ++sfx.errorCount;
}

void WriteMessageLine(const char* text) { Append(text, false); }

bool FileNotice(const char* name, bool skipping) {
  LogLine(LoadText(skipping ? kTextSkipping : kTextExtracting), name);
  if (frontEnd != nullptr) frontEnd->Pump();
  return sfx.runState == Running;
}

int ProgressPercent(int64_t total, int64_t done) {
  uint32_t t = uint32_t(total), d = uint32_t(done);
  if (d > 1000000) t >>= 8, d >>= 8;
  if (t == 0) return 0;
  if (d > t) return 100;
  return int(uint64_t(d) * 100 / t);
}

void Progress(int64_t total, int64_t done) {
  if (frontEnd == nullptr) return;
  frontEnd->SetProgress(ProgressPercent(total, done));
  frontEnd->Pump();
}
