// ProgressLine: one line on a terminal (standard error), redrawn in place with
// the text of FormatProgressLine. It draws only when the descriptor is a
// terminal, at most ten times a second or when the percentage changes, follows
// the terminal's width (re-read after SIGWINCH), and Clear() leaves the cursor
// at the start of an empty line, so a log line never lands after a half line.
#pragma once

#include <cstdint>

#include "ui/progress_meter.h"

class ProgressLine {
 public:
  // quietMs: no line before the job has run this long (work that ends at once
  // shows none); 0 draws from the first call.
  explicit ProgressLine(int fd = 2, int64_t quietMs = 0);

  bool IsTerminal() const { return terminal_; }
  // Starts a job: the rate and time left count from now.
  void Start();
  // Shows done of total; the percentage is given by the caller (the window's rule).
  void Show(int percent, int64_t done, int64_t total);
  // Progress through an installer's or archive's file whose archive begins at
  // start: the module in front of it is no work (a small installer would
  // start at 99% of the module's size), so bytes and percentage count from start.
  void ShowArchive(int64_t total, int64_t done, int64_t start);
  // Removes the line when one is shown.
  void Clear();
  // Milliseconds of the monotonic clock.
  static int64_t NowMs();
  const ProgressMeter& Meter() const { return meter_; }
  int64_t StartedMs() const { return startMs_; }

 private:
  int Width();


  int fd_;
  int64_t quietMs_;
  bool terminal_;
  bool started_ = false;
  bool shown_ = false;
  int width_ = 0;
  int lastPercent_ = -1;
  int64_t startMs_ = 0;
  int64_t lastDrawMs_ = 0;
  ProgressMeter meter_;
};
