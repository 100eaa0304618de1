// Log lines and messages. Every line goes to the front end; the first one turns
// the text area into the log.
#include "ui/log.h"


#include "platform/base.h"
#include "platform/name_template.h"
#include "ui/front_end.h"
#include "ui/run_status.h"
#include "ui/texts.h"

namespace {

ExtractionUi* frontEnd = nullptr;

void Append(const char* text, bool error) {
  runStatus.logMode = true;
  if (frontEnd != nullptr) frontEnd->AppendLogLine(text, error);
}

}  // namespace

void SetExtractionUi(ExtractionUi* ui) { frontEnd = ui; }
ExtractionUi* GetExtractionUi() { return frontEnd; }

void LogLine(const char* text, const char* arg) {
  char line[4096];
  FormatNameTemplate(line, sizeof line, text, arg);
  Append(line, false);
}

void LogError(const char* text, const char* arg) {
  if (text == nullptr) {
    ++runStatus.errorCount;
    return;
  }
  if (text[0] == 0) return;
  char line[4096];
  FormatNameTemplate(line, sizeof line, text, arg);
  Append(line, true);
  ++runStatus.errorCount;
}

void ReportMessage(const char* text, const char* arg) {
  if (runStatus.runState != Running || text == nullptr || text[0] == 0) return;
  LogError(text, arg);
}

void ReportFinishedLine(const char* text) {
  if (runStatus.runState != Running || text[0] == 0) return;
  Append(text, true);
  ++runStatus.errorCount;
}

void ReportLineAlways(const char* text) {
  if (text[0] == 0) return;
  Append(text, true);
  ++runStatus.errorCount;
}

void WriteMessageLine(const char* text) { Append(text, false); }

bool FileNotice(const char* name, bool skipping) {
  LogLine(LoadText(skipping ? kTextSkipping : kTextExtracting), name);
  if (frontEnd != nullptr) frontEnd->Pump();
  return runStatus.runState == Running;
}

int ProgressPercent(int64_t total, int64_t done) {
  // The low halves of the counts; the product is taken in 64 bits, so no scaling
  // down is needed to keep it from overflowing (and half of 4,000,000 is 50%).
  uint32_t t = uint32_t(total), d = uint32_t(done);
  if (t == 0) return 0;
  if (d > t) return 100;
  return int(uint64_t(d) * 100 / t);
}

void ExtractionUi::SetProgressCounts(int64_t total, int64_t done, int64_t) {
  SetProgress(ProgressPercent(total, done));
}

void Progress(int64_t total, int64_t done, int64_t start) {
  if (frontEnd == nullptr) return;
  frontEnd->SetProgressCounts(total, done, start);
  frontEnd->Pump();
}
