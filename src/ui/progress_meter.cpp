// The rate is a moving average with a half-life of two seconds over samples at
// least a quarter second apart, so one slow entry does not swing the time left,
// while a lasting change of speed shows within a few seconds.
#include "ui/progress_meter.h"

#include <cmath>
#include <cstring>

#include "platform/base.h"

// total_ goes back to 0 and rate_ to -1, so Rate reports -1 until an Update comes at least
// kFirstEstimateMs after this start.
void ProgressMeter::Start(int64_t nowMs, int64_t done) {
  startMs_ = sampleMs_ = nowMs;
  startDone_ = sampleDone_ = done_ = done;
  total_ = 0;
  rate_ = -1;
}

void ProgressMeter::Update(int64_t nowMs, int64_t done, int64_t total) {
  done_ = done;
  total_ = total;
  int64_t sinceStart = nowMs - startMs_;
  // Before 500 ms only the counts are kept; Rate stays -1.
  if (sinceStart < kFirstEstimateMs) return;
  // For example, 1,000,000 units done 500 ms after the start gives 2,000,000 per second, and the
  // sampling starts from this point.
  if (rate_ < 0) {  // the first estimate: the average so far
    rate_ = double(done - startDone_) * 1000.0 / double(sinceStart);
    if (rate_ < 0) rate_ = 0;
    sampleMs_ = nowMs;
    sampleDone_ = done;
    return;
  }
  int64_t dt = nowMs - sampleMs_;
  // A sample under 250 ms after the last one is ignored without moving the sample point, so the
  // next accepted sample spans both.
  if (dt < kSampleMs) return;
  double recent = double(done - sampleDone_) * 1000.0 / double(dt);
  if (recent < 0) recent = 0;
  // keep = 2^(-dt/2000). dt 2000 gives 0.5, so a rate of 1000 with a recent rate of 0 becomes 500;
  // dt 250 gives about 0.917.
  double keep = std::exp2(-double(dt) / kHalfLifeMs);
  rate_ = rate_ * keep + recent * (1 - keep);
  sampleMs_ = nowMs;
  sampleDone_ = done;
}

int64_t ProgressMeter::SecondsLeft() const {
  // With no rate or no total the result is -1. The one exception is a rate of exactly 0 with done
  // at or past a positive total, which gives 0.
  if (rate_ <= 0 || total_ <= 0) return rate_ == 0 && total_ > 0 && done_ >= total_ ? 0 : -1;
  int64_t left = total_ > done_ ? total_ - done_ : 0;
  // For example, 1,000 units left at 300 per second gives ceil(3.33) = 4 seconds.
  return int64_t(std::ceil(double(left) / rate_));
}

void FormatSize(char* out, int size, int64_t bytes) {
  if (bytes < 1024) {
    // A negative count shows as "0 B".
    FormatText(out, size, "%d B", int(bytes < 0 ? 0 : bytes));
    return;
  }
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double v = double(bytes) / 1024;
  int unit = 0;
  // Moving up at 1023.95 keeps rounding from showing "1024.0". For example, 1,048,575 bytes is
  // 1023.999 KiB, which becomes 0.99999 MiB and then "1.0 MiB". PiB is the largest unit.
  while (v >= 1023.95 && unit < 4) {
    v /= 1024;
    ++unit;
  }
  // Tenths, rounded; FormatText knows no floating point.
  int64_t tenths = int64_t(v * 10 + 0.5);
  FormatText(out, size, "%d.%d %s", int(tenths / 10), int(tenths % 10), kUnits[unit]);
}

void FormatDuration(char* out, int size, int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // For example, 3725 seconds gives "1:02:05", and 125 seconds gives "2:05".
  int h = int(seconds / 3600), m = int(seconds / 60 % 60), s = int(seconds % 60);
  if (h > 0) FormatText(out, size, "%d:%02d:%02d", h, m, s);
  else FormatText(out, size, "%d:%02d", m, s);
}

void FormatGrouped(char* out, int size, uint64_t value) {
  char digits[24];
  int n = 0;
  // The do-while writes "0" for zero. Digits are collected lowest first.
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  int o = 0;
  for (int i = n - 1; i >= 0 && o < size - 1; --i) {
    out[o++] = digits[i];
    // A comma follows a digit when the count of digits still to come is a multiple of 3. For
    // 1234567 that is after i 6 and i 3, giving "1,234,567".
    if (i > 0 && i % 3 == 0 && o < size - 1) out[o++] = ',';
  }
  if (size > 0) out[o < size ? o : size - 1] = 0;
}

int FormatProgressLine(char* out, int size, int width, int percent, const ProgressMeter& meter) {
  if (size <= 0) return 0;
  out[0] = 0;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // room is also capped by the buffer, so every put stays within size - 1.
  int room = width - 1;  // never the last column: the terminal would wrap
  if (room > size - 1) room = size - 1;
  char pct[8], counts[64], speed[64], done[24], total[24];
  FormatText(pct, sizeof pct, "%3d%%", percent);
  FormatSize(done, sizeof done, meter.Done());
  FormatSize(total, sizeof total, meter.Total());
  FormatText(counts, sizeof counts, "  %s / %s", done, total);
  speed[0] = 0;
  if (meter.Rate() >= 0) {
    char rate[24], left[24];
    FormatSize(rate, sizeof rate, meter.Rate());
    int64_t secondsLeft = meter.SecondsLeft();
    if (secondsLeft >= 0) FormatDuration(left, sizeof left, secondsLeft);
    else CopyText(left, "--:--", sizeof left);
    FormatText(speed, sizeof speed, "  %s/s  %s left", rate, left);
  }
  int fixed = int(strlen(pct));
  // Parts in the order they are given up when the width is short.
  const char* optional[2] = {counts, speed};
  int optionalLength = int(strlen(counts)) + int(strlen(speed));
  constexpr int kMinBar = 10, kMaxBar = 50;
  auto barFor = [&](int used) {  // " [" bar "]"
    // The 3 is " [" plus "]". For example, width 80 gives room 79, so with 4 fixed and 40 optional
    // characters the bar is 32, within the 50 cap.
    int bar = room - used - 3;
    return bar > kMaxBar ? kMaxBar : bar;
  };
  // The rate and time left are dropped first, then the byte counts, until the bar has at least 10
  // columns.
  if (barFor(fixed + optionalLength) < kMinBar) {
    optional[1] = "";
    optionalLength = int(strlen(counts));
  }
  if (barFor(fixed + optionalLength) < kMinBar) {
    optional[0] = "";
    optionalLength = 0;
  }
  int bar = barFor(fixed + optionalLength);
  int n = 0;
  auto put = [&](const char* s) {
    for (; *s != 0 && n < room; ++s) out[n++] = *s;
  };
  put(pct);
  // A bar under 10 columns is drawn only when nothing optional is left; with no room at all, only
  // the percentage shows.
  if (bar >= kMinBar || (bar > 0 && optionalLength == 0)) {
    put(" [");
    // For example, a bar of 32 at 50 percent fills 16 with "#".
    int filled = bar * percent / 100;
    for (int i = 0; i < bar && n < room; ++i) out[n++] = i < filled ? '#' : '-';
    put("]");
  }
  put(optional[0]);
  put(optional[1]);
  out[n] = 0;
  return n;
}
