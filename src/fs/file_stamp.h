// FileStamp: a file time in local time, with its conversions to and from the
// DOS date and time of archive headers and the FILETIME count (100 ns units
// since 1601-01-01 UTC). Local time is converted with the UTC offset in force at
// the moment of the call, so an archive made and extracted on one machine gives
// back the same times.
#pragma once

#include <cstdint>

struct FileStamp {
  int32_t year = 0;  // 0: not set
  int32_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t subSecond = 0;  // 100 ns units

  bool IsSet() const { return year != 0; }
  void Clear() { year = 0; }
};

// The local time's offset from UTC now, in seconds (the platform's).
int64_t LocalUtcOffsetSeconds();

FileStamp StampFromFileTime(uint64_t fileTime);
// 0 when the stamp holds an impossible date or time.
uint64_t StampToFileTime(const FileStamp& stamp);
uint32_t DosTimeFromStamp(const FileStamp& stamp);
FileStamp StampFromDosTime(uint32_t dosTime);
bool StampsEqual(const FileStamp& a, const FileStamp& b);
bool StampLater(const FileStamp& a, const FileStamp& b);
bool StampLaterOrEqual(const FileStamp& a, const FileStamp& b);
