// FileStamp: DOS date and time fields, FILETIME conversions checked against the C
// library's calendar, the current-offset rule of local time, and comparisons.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "fs/file_stamp.h"

namespace {

constexpr uint64_t kUnixEpoch = 116444736000000000ull;  // 1970-01-01 as a FILETIME
constexpr uint64_t kTicks = 10000000;                   // 100 ns units per second

// subSecond is in units of 100 ns, which is why Show prints it with seven digits.
FileStamp Stamp(int y, int mo, int d, int h, int mi, int s, int sub = 0) {
  FileStamp st;
  st.year = y, st.month = mo, st.day = d, st.hour = h, st.minute = mi, st.second = s;
  st.subSecond = sub;
  return st;
}

// Stamps are compared as strings, so a failure shows every field in readable form.
std::string Show(const FileStamp& s) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%07d", s.year, s.month, s.day, s.hour,
           s.minute, s.second, s.subSecond);
  return buf;
}

// Sets TZ for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    // tzset makes the C library read TZ again; without it the conversions could keep the old zone.
    setenv("TZ", tz, 1);
    tzset();
  }
  // An earlier TZ is restored, and a TZ that was absent is removed again instead of being left
  // set.
  ~ScopedTimeZone() {
    if (hadOld_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld_;
  std::string old_;
};

TEST(DosTime, FieldsBothWays) {
  const struct {
    FileStamp stamp;
    uint32_t dos;
  } kCases[] = {
      {Stamp(1980, 1, 1, 0, 0, 0), 0x00210000},
      {Stamp(2107, 12, 31, 23, 59, 58), 0xFF9FBF7D},  // every field at its largest
      {Stamp(2004, 2, 29, 13, 45, 58), 0x305D6DBD},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.dos, DosTimeFromStamp(c.stamp)) << Show(c.stamp);
    // The decoding must give back every field of the stamp.
    EXPECT_EQ(Show(c.stamp), Show(StampFromDosTime(c.dos)));
  }
}

TEST(DosTime, OddSecondsAndFractionsAreLost) {
  // DOS time counts seconds in steps of two, so 59 seconds and any fraction encode the same as 58.
  EXPECT_EQ(0x305D6DBDu, DosTimeFromStamp(Stamp(2004, 2, 29, 13, 45, 59, 9999999)));
  FileStamp back = StampFromDosTime(0x305D6DBD);
  EXPECT_EQ(58, back.second);
  EXPECT_EQ(0, back.subSecond);
}

TEST(DosTime, ZeroIsPassedOnUnchecked) {
  // Month 0 and day 0 come out as they are, without any check; StampToFileTime later rejects this
  // stamp.
  EXPECT_EQ("1980-00-00 00:00:00.0000000", Show(StampFromDosTime(0)));
}

// The stamp of a FILETIME is the UTC calendar date of that time moved by the
// current offset; the C library's gmtime is the reference calendar.
TEST(FileTime, AgreesWithTheCalendarOverFourHundredYearCycles) {
  ScopedTimeZone zone("IST-5:30");
  // A POSIX TZ of "-5:30" lies east of UTC: 5 × 3600 + 30 × 60 = 19800 seconds.
  const int64_t offset = 19800;
  ASSERT_EQ(offset, LocalUtcOffsetSeconds());
  // 116444736000000000 / 10000000 gives 11644473600 seconds from 1601 back to 1970; two days are
  // added so that subtracting the offset cannot drop below 1601.
  const int64_t first = -11644473600 + 2 * 86400;  // 1601-01-03, clear of the lower end
  const int64_t last = 253402214400;               // 9999-12-31
  int checked = 0;
  // The step is 2524033 seconds, just over 29 days, so the checks land on many times of day and
  // months; the range of about 265 billion seconds gives about 105000 checks, which the count
  // below confirms.
  for (int64_t t = first; t < last; t += 86400 * 29 + 3600 * 5 + 60 * 7 + 13) {
    // The extra 4321 ticks must come back as the stamp's subSecond.
    uint64_t ft = uint64_t(t) * kTicks + kUnixEpoch + 4321;
    FileStamp s = StampFromFileTime(ft);
    time_t local = time_t(t + offset);
    struct tm tm;
    ASSERT_NE(nullptr, gmtime_r(&local, &tm));
    FileStamp expect = Stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                             tm.tm_sec, 4321);
    ASSERT_EQ(Show(expect), Show(s)) << t;
    ASSERT_EQ(ft, StampToFileTime(s)) << Show(s);
    ++checked;
  }
  EXPECT_GT(checked, 100000);
}

TEST(FileTime, LeapDaysAndCenturyYears) {
  ScopedTimeZone utc("UTC0");
  const struct {
    int64_t unixSeconds;
    FileStamp stamp;
  } kCases[] = {
      {-11644473600, Stamp(1601, 1, 1, 0, 0, 0)},   // FILETIME 0
      {-2203977600, Stamp(1900, 2, 28, 0, 0, 0)},    // 1900 is no leap year...
      {-2203891200, Stamp(1900, 3, 1, 0, 0, 0)},     // ...so March follows February 28
      {951782400, Stamp(2000, 2, 29, 0, 0, 0)},      // 2000 is one
      {951868799, Stamp(2000, 2, 29, 23, 59, 59)},
      {4107542400, Stamp(2100, 3, 1, 0, 0, 0)},      // 2100 is not
      {13574563200, Stamp(2400, 2, 29, 0, 0, 0)},    // 2400 is
      {253402300799, Stamp(9999, 12, 31, 23, 59, 59)},
  };
  for (const auto& c : kCases) {
    // The arithmetic is signed, because dates before 1970 have negative seconds.
    uint64_t ft = uint64_t(c.unixSeconds * int64_t(kTicks) + int64_t(kUnixEpoch));
    EXPECT_EQ(Show(c.stamp), Show(StampFromFileTime(ft))) << c.unixSeconds;
    EXPECT_EQ(ft, StampToFileTime(c.stamp)) << Show(c.stamp);
  }
}

TEST(FileTime, LocalTimeMovesByTheZoneOffset) {
  const struct {
    const char* tz;
    const char* stamp;  // of 1970-01-01 00:00:00 UTC
  } kCases[] = {
      {"UTC0", "1970-01-01 00:00:00.0000000"},
      {"EST5", "1969-12-31 19:00:00.0000000"},
      {"IST-5:30", "1970-01-01 05:30:00.0000000"},
  };
  for (const auto& c : kCases) {
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(c.stamp, Show(StampFromFileTime(kUnixEpoch))) << c.tz;
    FileStamp s = StampFromFileTime(kUnixEpoch);
    EXPECT_EQ(kUnixEpoch, StampToFileTime(s)) << c.tz;
  }
}

// A winter and a summer time convert with the same offset, the one in force now,
// so every time round-trips exactly, whatever its date.
TEST(FileTime, UsesTheOffsetInForceNowForEveryDate) {
  // The zone changes between winter and summer time, so the offset in force now depends on the day
  // the test runs: 3600 or 7200.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  time_t now = time(nullptr);
  struct tm tmNow;
  localtime_r(&now, &tmNow);
  const int64_t offsetNow = tmNow.tm_gmtoff;
  ASSERT_TRUE(offsetNow == 3600 || offsetNow == 7200);
  const int64_t kTimes[] = {1705320000, 1721044800};  // 2024-01-15 12:00 and 2024-07-15 12:00 UTC
  for (int64_t t : kTimes) {
    uint64_t ft = uint64_t(t) * kTicks + kUnixEpoch;
    FileStamp s = StampFromFileTime(ft);
    // Both the January and the July time move by the same offset, taken from now and not from
    // their own dates.
    EXPECT_EQ(12 + offsetNow / 3600, s.hour) << t;
    EXPECT_EQ(ft, StampToFileTime(s)) << t;
  }
}

TEST(FileTime, ImpossibleStampsGiveZero) {
  ScopedTimeZone utc("UTC0");
  const FileStamp kBad[] = {
      Stamp(2001, 2, 29, 0, 0, 0),  Stamp(1900, 2, 29, 0, 0, 0), Stamp(2024, 13, 1, 0, 0, 0),
      Stamp(2024, 0, 1, 0, 0, 0),   Stamp(2024, 4, 31, 0, 0, 0), Stamp(2024, 1, 0, 0, 0, 0),
      Stamp(2024, 1, 1, 24, 0, 0),  Stamp(2024, 1, 1, 0, 60, 0), Stamp(2024, 1, 1, 0, 0, 60),
      Stamp(2024, 1, 1, 0, 0, 0, 10000000), Stamp(1600, 12, 31, 0, 0, 0),
      StampFromDosTime(0),  // month and day 0
  };
  // 0 is the only failure result, so an invalid stamp cannot be told apart from the start of 1601.
  for (const auto& s : kBad) EXPECT_EQ(0u, StampToFileTime(s)) << Show(s);
  EXPECT_NE(0u, StampToFileTime(Stamp(2000, 2, 29, 0, 0, 0)));
  EXPECT_NE(0u, StampToFileTime(Stamp(2024, 12, 31, 23, 59, 59, 9999999)));
}

TEST(FileStamp, ComparisonsWithUnsetAndFractionalStamps) {
  ScopedTimeZone utc("UTC0");
  const FileStamp unset;
  const FileStamp early = Stamp(1980, 1, 1, 0, 0, 0);
  const FileStamp base = Stamp(2020, 6, 1, 12, 0, 0, 5);
  // The two stamps differ by a single subSecond unit, so the comparisons must look down to the
  // 100-ns field.
  const FileStamp later = Stamp(2020, 6, 1, 12, 0, 0, 6);  // 100 ns later
  // An unset stamp is earlier than any set one, even the 1980 stamp.
  EXPECT_TRUE(StampLater(early, unset));
  EXPECT_FALSE(StampLater(unset, early));
  EXPECT_TRUE(StampLater(later, base));
  EXPECT_FALSE(StampLater(base, later));
  EXPECT_FALSE(StampLater(base, base));
  EXPECT_TRUE(StampLaterOrEqual(base, base));
  EXPECT_TRUE(StampLaterOrEqual(later, base));
  EXPECT_FALSE(StampLaterOrEqual(base, later));
  EXPECT_TRUE(StampsEqual(base, base));
  EXPECT_FALSE(StampsEqual(base, later));
}

// IsSet depends only on the year, so Clear zeroes just the year and the other fields remain.
TEST(FileStamp, ClearTouchesOnlyTheYear) {
  FileStamp s = Stamp(2020, 6, 1, 12, 30, 15, 7);
  EXPECT_TRUE(s.IsSet());
  s.Clear();
  EXPECT_FALSE(s.IsSet());
  EXPECT_EQ("0000-06-01 12:30:15.0000007", Show(s));
}

}  // namespace
