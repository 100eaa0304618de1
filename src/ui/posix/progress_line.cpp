// The line is written as one write: carriage return, the text, then "erase to
// the end of the line", so a shorter text leaves nothing of a longer one.
#include "ui/posix/progress_line.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "ui/log.h"
#include "ui/posix/terminal_io.h"

namespace {

volatile sig_atomic_t resized = 1;  // the width is read on first use

void OnResize(int) { resized = 1; }

}  // namespace

ProgressLine::ProgressLine(int fd, int64_t quietMs) : fd_(fd), quietMs_(quietMs), terminal_(isatty(fd) != 0) {
  if (!terminal_) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnResize;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
}

int64_t ProgressLine::NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int ProgressLine::Width() {
  if (resized) {
    resized = 0;
    winsize ws;
    width_ = ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    lastPercent_ = -1;  // redraw at the new width
  }
  return width_;
}

void ProgressLine::Start() {
  startMs_ = NowMs();
  meter_.Start(startMs_);
  started_ = true;
  lastPercent_ = -1;
}

void ProgressLine::ShowArchive(int64_t total, int64_t done, int64_t start) {
  Show(ProgressPercent(total - start, done - start), done - start, total - start);
}

void ProgressLine::Show(int percent, int64_t done, int64_t total) {
  if (!terminal_) return;
  int64_t now = NowMs();
  if (!started_) Start();
  meter_.Update(now, done, total);
  if (now - startMs_ < quietMs_) return;
  int width = Width();
  if (percent == lastPercent_ && now - lastDrawMs_ < 100) return;
  lastPercent_ = percent;
  lastDrawMs_ = now;
  char line[512];
  line[0] = '\r';
  int n = 1 + FormatProgressLine(line + 1, int(sizeof line) - 8, width, percent, meter_);
  memcpy(line + n, "\x1b[K", 3);
  WriteAll(fd_, line, size_t(n) + 3);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  WriteAll(fd_, "\r\x1b[K", 4);
  shown_ = false;
  lastPercent_ = -1;
}
