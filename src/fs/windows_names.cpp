// Names that are devices, streams or vanishing dots on Windows, made file names.
// One template serves the 8-bit names (stepping over double-byte characters) and
// the UTF-16 ones.
#include "fs/windows_names.h"

#include "platform/charset.h"

namespace {

const char* Next(const char* p) { return CharNextDbcs(p); }
const char16* Next(const char16* p) { return p + 1; }

template <typename Char>
int Length(const Char* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

template <typename Char>
Char Upper(Char c) {
  return c >= 'a' && c <= 'z' ? Char(c - 'a' + 'A') : c;
}

// True when [begin, end) is a device name, ignoring case, with an extension or
// trailing spaces after it allowed.
template <typename Char>
bool IsDeviceName(const Char* begin, const Char* end) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  const Char* stem = begin;
  while (stem < end && *stem != '.') ++stem;
  while (stem > begin && stem[-1] == ' ') --stem;
  int n = int(stem - begin);
  for (const char* device : kDevices) {
    int i = 0;
    while (i < n && device[i] != 0 && Upper(begin[i]) == Char(device[i])) ++i;
    if (i == n && device[i] == 0) return true;
  }
  if (n != 4) return false;
  bool com = Upper(begin[0]) == 'C' && Upper(begin[1]) == 'O' && Upper(begin[2]) == 'M';
  bool lpt = Upper(begin[0]) == 'L' && Upper(begin[1]) == 'P' && Upper(begin[2]) == 'T';
  return (com || lpt) && begin[3] >= '1' && begin[3] <= '9';
}

template <typename Char>
void MakeSafe(Char* name, int size) {
  Char* start = name;  // of the current component
  for (Char* p = name;; p = const_cast<Char*>(Next(p))) {
    if (*p == ':') *p = '_';
    if (*p != 0 && *p != '\\' && *p != '/') continue;
    // The component [start, p).
    Char* end = p;
    while (end > start && (end[-1] == '.' || end[-1] == ' ')) --end;
    int length = int(p - start);
    bool dotsOnly = end == start && length > 0;
    bool special = (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.');
    int shift = 0;  // characters removed (negative) or inserted (positive)
    if (special) {
      // "." and ".." stay: SafeNamePart has dealt with them.
    } else if (dotsOnly) {
      start[0] = '_';
      shift = 1 - length;
    } else if (end < p) {
      shift = -int(p - end);
    }
    if (shift != 0) {
      int tail = Length(p) + 1;  // the rest with its terminator
      for (int i = 0; i < tail; ++i) p[shift + i] = p[i];
      p += shift;
    }
    if (IsDeviceName(start, p)) {
      int total = Length(name) + 1;
      if (total < size) {
        int from = int(start - name);
        for (int i = total - 1; i >= from; --i) name[i + 1] = name[i];
        *start = '_';
        ++p;
      } else {
        *start = '_';  // no room: the first character is replaced instead
      }
    }
    if (*p == 0) break;
    start = p + 1;
  }
}

}  // namespace

void MakeWindowsSafeName(char* name, int size) { MakeSafe(name, size); }
void MakeWindowsSafeName(char16* name, int size) { MakeSafe(name, size); }
