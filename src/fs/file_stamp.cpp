// Calendar arithmetic for FileStamp; only the current UTC offset comes from the
// platform.
#include "fs/file_stamp.h"

namespace {

// FILETIME counts 100 ns ticks, so one second is 10,000,000 ticks.
constexpr int64_t kTicksPerSecond = 10000000;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

// Days from 1601-01-01 to the given date (proleptic Gregorian).
int64_t DaysFrom1601(int64_t y, int m, int d) {
  int64_t years = y - 1601;
  // The leap days before year y: for 2001, years = 400 gives 146000 + 100 - 4 + 1 = 146097 days,
  // one whole 400-year cycle.
  int64_t days = years * 365 + years / 4 - years / 100 + years / 400;
  for (int k = 1; k < m; ++k) days += DaysInMonth(y, k);
  return days + d - 1;
}

}  // namespace

FileStamp StampFromFileTime(uint64_t fileTime) {
  int64_t local = int64_t(fileTime) + LocalUtcOffsetSeconds() * kTicksPerSecond;
  // A time that falls before 1601 after the offset is applied is held at 1601-01-01 00:00.
  if (local < 0) local = 0;
  FileStamp s;
  s.subSecond = int32_t(local % kTicksPerSecond);
  int64_t secs = local / kTicksPerSecond;
  int64_t days = secs / 86400;
  int64_t rest = secs % 86400;
  s.hour = int32_t(rest / 3600);
  s.minute = int32_t(rest / 60 % 60);
  s.second = int32_t(rest % 60);
  // 400-year cycles of 146,097 days start at 1601.
  int64_t y = 1601 + days / 146097 * 400;
  // For example, 146107 days gives y = 2001 with 10 days left; 2001 has 365 days, January 31, so
  // the date is 2001-01-11.
  days %= 146097;
  for (;;) {
    int len = IsLeap(y) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++y;
  }
  int m = 1;
  while (days >= DaysInMonth(y, m)) days -= DaysInMonth(y, m++);
  s.year = int32_t(y);
  s.month = m;
  s.day = int32_t(days + 1);
  return s;
}

uint64_t StampToFileTime(const FileStamp& s) {
  // A field out of range gives 0, the same value as the earliest time, which StampLater treats as
  // earliest.
  if (s.year < 1601 || s.year > 30827 || s.month < 1 || s.month > 12 || s.day < 1 ||
      s.day > DaysInMonth(s.year, s.month) || s.hour < 0 || s.hour > 23 || s.minute < 0 ||
      s.minute > 59 || s.second < 0 || s.second > 59 || s.subSecond < 0 ||
      s.subSecond >= kTicksPerSecond)
    return 0;
  int64_t secs = DaysFrom1601(s.year, s.month, s.day) * 86400 + s.hour * 3600 + s.minute * 60 +
                 s.second - LocalUtcOffsetSeconds();
  // A stamp that lies before 1601 once converted to UTC also gives 0.
  if (secs < 0) return 0;
  return uint64_t(secs) * kTicksPerSecond + uint64_t(s.subSecond);
}

uint32_t DosTimeFromStamp(const FileStamp& s) {
  // The DOS format keeps seconds in 2-second units: 13:45:31 stores 15 and is read back as
  // 13:45:30.
  return uint32_t(s.second / 2) | uint32_t(s.minute) << 5 | uint32_t(s.hour) << 11 |
         uint32_t(s.day) << 16 | uint32_t(s.month) << 21 | uint32_t(s.year - 1980) << 25;
}

FileStamp StampFromDosTime(uint32_t v) {
  FileStamp s;
  s.second = int32_t(v & 0x1F) * 2;
  s.minute = int32_t(v >> 5) & 0x3F;
  s.hour = int32_t(v >> 11) & 0x1F;
  s.day = int32_t(v >> 16) & 0x1F;
  s.month = int32_t(v >> 21) & 0x0F;
  s.year = int32_t(v >> 25) + 1980;
  s.subSecond = 0;
  return s;
}

bool StampsEqual(const FileStamp& a, const FileStamp& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.subSecond == b.subSecond;
}

bool StampLater(const FileStamp& a, const FileStamp& b) {
  // An unset stamp counts as 0, so any valid set stamp is later than an unset one.
  uint64_t x = a.IsSet() ? StampToFileTime(a) : 0;
  uint64_t y = b.IsSet() ? StampToFileTime(b) : 0;
  return x > y;
}

bool StampLaterOrEqual(const FileStamp& a, const FileStamp& b) {
  // Equality compares the fields themselves, not their FILETIME values.
  return StampLater(a, b) || StampsEqual(a, b);
}
