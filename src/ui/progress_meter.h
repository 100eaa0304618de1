// ProgressMeter: the rate and the time left of a long job, from the counts it
// reports and the times they were reported at (milliseconds of any monotonic
// clock, given by the caller, so the logic is tested without waiting), and the
// one-line text of a progress display fitted to a width.
#pragma once

#include <cstdint>

class ProgressMeter {
 public:
  // Starts a job at nowMs with done units finished already.
  void Start(int64_t nowMs, int64_t done = 0);
  // The job reached done of total at nowMs.
  void Update(int64_t nowMs, int64_t done, int64_t total);

  // Units per second; -1 while too little time has passed to say.
  int64_t Rate() const { return rate_ < 0 ? -1 : int64_t(rate_); }
  // Whole seconds left, rounded up; -1 when unknown.
  int64_t SecondsLeft() const;
  int64_t Elapsed(int64_t nowMs) const { return nowMs - startMs_; }
  int64_t Done() const { return done_; }
  int64_t Total() const { return total_; }

 private:
  static constexpr int64_t kFirstEstimateMs = 500;  // no rate before this much time
  static constexpr int64_t kSampleMs = 250;         // samples closer than this are merged
  static constexpr double kHalfLifeMs = 2000;       // how fast the rate follows a change

  int64_t startMs_ = 0;
  int64_t startDone_ = 0;
  int64_t sampleMs_ = 0;
  int64_t sampleDone_ = 0;
  int64_t done_ = 0;
  int64_t total_ = 0;
  double rate_ = -1;
};

// Sizes as people read them: "999 B", "1.5 KiB", "12.3 MiB", "1.0 GiB".
void FormatSize(char* out, int size, int64_t bytes);
// Durations: "0:07", "12:34", "1:02:03".
void FormatDuration(char* out, int size, int64_t seconds);
// Grouped digits: 1234567 -> "1,234,567".
void FormatGrouped(char* out, int size, uint64_t value);

// The progress line for a terminal of the given width: percentage, bar, bytes
// done and total, rate and time left, dropping the least needed parts first so
// the line always stays shorter than the width (a full line would make the
// terminal wrap). Returns the length written (no line end, no escapes).
int FormatProgressLine(char* out, int size, int width, int percent, const ProgressMeter& meter);
