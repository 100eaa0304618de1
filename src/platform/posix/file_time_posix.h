// The one conversion between the system's times (seconds and nanoseconds since
// 1970-01-01 UTC) and the FILETIME count the archive and the program use (100 ns
// units since 1601-01-01 UTC). Times before 1970 are negative system times.
#pragma once

#include <time.h>

#include <cstdint>

constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;  // 1970-01-01 as a FILETIME
constexpr int64_t kFileTimeTicksPerSecond = 10000000;

inline timespec FileTimeToTimespec(uint64_t ft) {
  int64_t t = int64_t(ft - kUnixEpochFileTime);
  int64_t sec = t / kFileTimeTicksPerSecond, rest = t % kFileTimeTicksPerSecond;
  if (rest < 0) rest += kFileTimeTicksPerSecond, --sec;
  timespec ts;
  ts.tv_sec = time_t(sec);
  ts.tv_nsec = long(rest * 100);
  return ts;
}

inline uint64_t TimespecToFileTime(const timespec& ts) {
  return uint64_t(int64_t(ts.tv_sec) * kFileTimeTicksPerSecond + ts.tv_nsec / 100) + kUnixEpochFileTime;
}
