// The message-box front end.
#include "ui/win32/box_front_end.h"

#include <windows.h>

#include <cstring>

#include "ui/run_status.h"

namespace {

HWND Owner() { return nullptr; }

}  // namespace

// Runs until EndWindow sets ended_. A queued install goes ahead without asking. After a finished
// run, the log is shown and OnInstall is called again. Otherwise Yes installs and No cancels.
void BoxFrontEnd::RunStartWindow(StartWindowEvents* events) {
  events_ = events;
  ended_ = false;
  events->OnInit();
  while (!ended_) {
    visible_ = true;
    if (queued_) {
      queued_ = false;
      events->OnInstall();
      continue;
    }
    if (runStatus.finished) {
      // The log holds no terminator, so one is added for MessageBoxA and removed again, letting
      // later lines carry on the same text.
      log_.Append('\0');
      MessageBoxA(Owner(), log_.Data(), title_, MB_OK | MB_ICONEXCLAMATION);
      log_.SetSize(log_.Size() - 1);
      events->OnInstall();
      continue;
    }
    char question[kNarrowMax + 64];
    FormatText(question, sizeof question, "Install to %s?", destination_);
    if (MessageBoxA(Owner(), question, title_, MB_YESNO | MB_ICONQUESTION) == IDYES)
      events->OnInstall();
    else
      events->OnCancel();
  }
}

int BoxFrontEnd::ShowMessage(const char* text, const char* caption, unsigned style) {
  return MessageBoxA(Owner(), text, caption, style);
}

void BoxFrontEnd::Pump() {
  MSG msg;
  // GetMessageA is called only after a peek finds a message, so Pump never blocks; at most one
  // message is handled per call.
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (runStatus.finished && runStatus.fatalWait && !runStatus.extracting && !ended_ && events_ != nullptr)
    events_->OnInstall();
}

void BoxFrontEnd::AppendLogLine(const char* text, bool) {
  log_.Append(text, int(strlen(text)));
  log_.Append("\r\n", 2);
}

int BoxFrontEnd::ReplaceDialog(const char* name, uint32_t, uint32_t) {
  char text[kNarrowMax + 128];
  FormatText(text, sizeof text, "The following file already exists\n%s\nWould you like to replace it?", name);
  int answer = MessageBoxA(Owner(), text, "Confirm file replace", MB_YESNOCANCEL | MB_ICONQUESTION);
  // Yes gives 1, No gives 2, and Cancel or closing the box gives 5.
  return answer == IDYES ? 1 : answer == IDNO ? 2 : 5;
}

bool BoxFrontEnd::LicenseDialog(const char* title, const char* text) {
  // An empty title falls back to "License"; only OK accepts.
  return MessageBoxA(Owner(), text, title[0] != 0 ? title : "License", MB_OKCANCEL) == IDOK;
}
