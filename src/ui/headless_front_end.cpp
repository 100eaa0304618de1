// The headless front end.
#include "ui/headless_front_end.h"

#include <cstring>

#include "ui/run_status.h"

namespace {

void AppendText(GrowArray<char>& to, const char* text) { to.Append(text, int(strlen(text))); }

}  // namespace

// Each pass serves one event until a handler calls EndWindow: a queued Install comes first, then
// Install once the run has finished (the Close press), then Install or Cancel as the script says.
// visible_ is set again on every pass, so a ShowWindow(false) from a handler lasts only until the
// next pass.
void HeadlessFrontEnd::RunStartWindow(StartWindowEvents* events) {
  events_ = events;
  ended_ = false;
  events->OnInit();
  while (!ended_) {
    visible_ = true;
    if (queued_) {
      queued_ = false;
      events->OnInstall();
    } else if (runStatus.finished) {
      events->OnInstall();  // the user reads the log and presses Close
    } else if (answers_.install) {
      if (answers_.destination != nullptr) SetDestination(answers_.destination);
      events->OnInstall();
    } else {
      events->OnCancel();
    }
  }
}

int HeadlessFrontEnd::ShowMessage(const char* text, const char* caption, unsigned style) {
  AppendText(messages, text);
  AppendText(messages, "\n");
  // Only the low four bits pick the buttons, so icon bits drop out: kBoxRetryCancel |
  // kBoxExclamation (0x35) still reads as Retry/Cancel.
  unsigned buttons = style & 0x0F;
  if (buttons == kBoxRetryCancel) return answers_.retryWrites ? kAnswerRetry : kAnswerCancel;
  if (buttons == kBoxYesNo) return answers_.answerYes ? kAnswerYes : kAnswerNo;
  return kAnswerOk;
}

void HeadlessFrontEnd::Pump() {
  // The count is compared before it grows, so cancelAtPump 0 cancels at the first call; the
  // default -1 never matches.
  if (pumps++ == answers_.cancelAtPump && events_ != nullptr) events_->OnCancel();
  // A finished run that waits after a fatal error, with no extraction going on, gets its Close
  // (Install) pressed from within the pump.
  if (runStatus.finished && runStatus.fatalWait && !runStatus.extracting && !ended_ && events_ != nullptr)
    events_->OnInstall();
}

void HeadlessFrontEnd::AppendLogLine(const char* text, bool error) {
  AppendText(log, error ? "E " : "  ");
  AppendText(log, text);
  AppendText(log, "\n");
}

bool HeadlessFrontEnd::PasswordDialog(const char*, char* out, int size) {
  ++passwordAsked;
  if (answers_.password == nullptr) return false;
  CopyText(out, answers_.password, size);
  return true;
}

bool HeadlessFrontEnd::NextVolumeDialog(char* name, int size) {
  ++nextVolumeAsked;
  if (answers_.nextVolume == nullptr) return false;
  // An empty nextVolume accepts the dialog with the proposed name as it is.
  if (answers_.nextVolume[0] != 0) CopyText(name, answers_.nextVolume, size);
  return true;
}

int HeadlessFrontEnd::ReplaceDialog(const char*, uint32_t, uint32_t) {
  // With replaceCount 3, the fourth and every later call repeats replace[2].
  int i = replaceAsked++;
  if (answers_.replaceCount == 0) return 5;
  return answers_.replace[i < answers_.replaceCount ? i : answers_.replaceCount - 1];
}

bool HeadlessFrontEnd::RenameDialog(char* name, int size) {
  if (answers_.renameTo == nullptr) return false;
  // The copy never takes more than 80 bytes, whatever size the caller offers.
  CopyText(name, answers_.renameTo, size < 80 ? size : 80);
  return true;
}
