// Path and name utilities.
#include "fs/paths.h"

#include <cstring>

#include "platform/charset.h"

// The scan steps by CharNextDbcs, so a trail byte equal to a separator is never taken for one. For
// example, "C:\a\b.txt" gives "b.txt", and "C:b.txt" gives "b.txt" through the drive rule below.
const char* NamePart(const char* path) {
  const char* name = nullptr;
  for (const char* p = path; *p != 0; p = CharNextDbcs(p))
    if (IsPathSeparator(*p)) name = p + 1;
  if (name != nullptr) return name;
  // With no separator, a leading "X:" is skipped. This does not happen when the double-byte table
  // marks the first byte as a lead byte, because a ':' in the second byte then belongs to that
  // character.
  if (path[0] != 0 && !(leadByteTable[256] && leadByteTable[uint8_t(path[0])]) && path[1] == ':')
    return path + 2;
  return path;
}

const char16* NamePart(const char16* path) {
  const char16* name = nullptr;
  for (const char16* p = path; *p != 0; ++p)
    if (IsPathSeparator(*p)) name = p + 1;
  if (name != nullptr) return name;
  if (path[0] != 0 && path[1] == u':') return path + 2;
  return path;
}

// The copy is cut to size - 1 bytes and always terminated, so size must be at least 1.
void DirPart(const char* path, char* out, int size) {
  int n = int(NamePart(path) - path);
  if (n >= size) n = size - 1;
  memmove(out, path, size_t(n));
  out[n] = 0;
}

void RemoveNamePart(char* path) {
  char* name = NamePart(path);
  int pos = int(name - path);
  *name = 0;
  // The separator before the name goes too, except after a drive root. For example, "C:\dir\f"
  // (pos 7) becomes "C:\dir", "C:\f" (pos 3) stays "C:\", "C:f" becomes "C:", and "\f" (pos 1)
  // keeps its "\".
  if (pos >= 2 && !(path[1] == ':' && (pos == 2 || pos == 3))) path[pos - 1] = 0;
}

// Returns the start of the last character, so a double-byte character is returned as a whole; an
// empty string gives s itself.
const char* LastChar(const char* s) {
  const char* last = s;
  for (const char* p = s; *p != 0; p = CharNextDbcs(p)) last = p;
  return last;
}

const char* ExtensionPos(const char* path) { return FindLastCharDbcs(NamePart(path), '.'); }

bool HasExtension(const char* path, const char* ext) {
  const char* dot = ExtensionPos(path);
  // The dot is skipped and the rest is compared ignoring case, so "a.tar.gz" has extension "gz"
  // but not "tar.gz".
  return dot != nullptr && NamesEqual(dot + 1, ext) == 0;
}

bool IsDrivePath(const char* path) {
  uint8_t c = UpperOemChar(uint8_t(path[0]));
  return c >= 'A' && c <= 'Z' && path[1] == ':';
}

void RootOfPath(const char* path, char* out, int size) {
  out[0] = 0;
  if (IsDrivePath(path)) {
    // The drive letter is written as typed, not upper-cased.
    FormatText(out, size, "%c:\\", path[0]);
  } else if (path[0] == '\\' && path[1] == '\\') {
    const char* server = FindCharDbcs(path + 2, '\\');
    if (server == nullptr) return;
    const char* share = FindCharDbcs(server + 1, '\\');
    // For "\\srv\sh\dir", share points at the backslash after "sh", and the +1 keeps it, giving
    // "\\srv\sh\". With no third separator the whole path is copied, and with no second one out
    // stays empty.
    int n = share != nullptr ? int(share - path) + 1 : int(strlen(path));
    if (n >= size) n = size - 1;
    memcpy(out, path, size_t(n));
    out[n] = 0;
  }
}

void SlashesToBackslashes(char* path, char* out, int size) {
  char* target = path;
  if (out != nullptr && out != path) {
    // A result that does not fit leaves out empty and path untouched.
    if (int(strlen(path)) >= size) {
      out[0] = 0;
      return;
    }
    strcpy(out, path);
    target = out;
  }
  for (char* p = target; *p != 0; p = CharNextDbcs(p))
    if (*p == '/') *p = '\\';
}

void ToSystemPath(const char* path, char* out, int size) {
  CopyText(out, path, size);
#ifndef _WIN32
  // This loop walks bytes, not characters, so every backslash byte becomes a slash.
  for (char* p = out; *p != 0; ++p)
    if (*p == '\\') *p = '/';
#endif
}

namespace {

// The shared rules of both forms of SafeNamePart.
template <typename C>
const C* SafeStart(const C* path, const C* (*next)(const C*)) {
  const C* start = path;
  // Everything up to and after the last "\..\" inside the path is dropped, so "a\..\..\b" starts
  // at "b".
  for (const C* p = path; *p != 0; p = next(p))
    if (IsPathSeparator(*p) && p[1] == '.' && p[2] == '.' && IsPathSeparator(p[3])) start = p + 4;
  // Each pass strips a drive, then a UNC "\\server\share\" prefix, then a leading run of dots and
  // separators up to its last separator. The passes repeat until nothing changes, because one
  // strip can expose another: "C:C:\x" loses one "C:" per pass and ends at "x".
  for (;;) {
    const C* before = start;
    if (start[0] != 0 && start[1] == ':') start += 2;
    if (IsPathSeparator(start[0]) && IsPathSeparator(start[1])) {
      const C* server = start + 2;
      while (*server != 0 && !IsPathSeparator(*server)) server = next(server);
      if (*server != 0) {
        const C* share = server + 1;
        while (*share != 0 && !IsPathSeparator(*share)) share = next(share);
        if (*share != 0) start = share + 1;
      }
    }
    const C* lastSep = nullptr;
    // Only the run up to its last separator goes, so ".\.hidden" keeps ".hidden" while "..\x"
    // becomes "x".
    for (const C* p = start; *p == '.' || IsPathSeparator(*p); ++p)
      if (IsPathSeparator(*p)) lastSep = p;
    if (lastSep != nullptr) start = lastSep + 1;
    if (start == before) return start;
  }
}

const char16* NextWide(const char16* p) { return p + 1; }
const char* NextNarrow(const char* p) { return CharNextDbcs(p); }

}  // namespace

const char* SafeNamePart(const char* path, char* out, int size) {
  const char* start = SafeStart<char>(path, NextNarrow);
  // An exact ".." left over becomes the empty string; the returned pointer still points into path.
  if (strcmp(start, "..") == 0) start += 2;
  if (out != nullptr) CopyText(out, start, size < kNarrowMax ? size : kNarrowMax);
  return start;
}

const char16* SafeNamePart(const char16* path, char16* out, int size) {
  const char16* start = SafeStart<char16>(path, NextWide);
  if (start[0] == u'.' && start[1] == u'.' && start[2] == 0) start += 2;
  if (out != nullptr) CopyWide(out, start, size < kWideMax ? size : kWideMax);
  return start;
}

namespace {

bool IsBadChar(uint8_t c, bool strict) {
  return strict ? (c < 32 || strchr("?*<>|\"", c) != nullptr) : (c == '?' || c == '*');
}

}  // namespace

bool IsValidFileName(const char* name) {
  if (name[0] == 0) return false;
  // A colon is allowed only as the second character, as in "C:x"; "ab:c" is refused.
  if (name[1] != 0 && strchr(name + 2, ':') != nullptr) return false;
  for (const char* p = name; *p != 0; p = CharNextDbcs(p))
    if (IsBadChar(uint8_t(*p), true)) return false;
  return true;
}

void SanitizeName(char* name, bool strict) {
  for (char* p = name; *p != 0; p = CharNextDbcs(p)) {
    // Colons at offsets 0 and 1 stay, so a drive prefix survives. Only lead bytes are tested,
    // since trail bytes of double-byte characters are stepped over.
    if (IsBadChar(uint8_t(*p), strict) || (*p == ':' && p - name >= 2)) *p = '_';
  }
}

uint32_t SplitVersionSuffix(char* name, char16* wideName, bool cut) {
  uint32_t number = 0;
  char* semi = FindLastCharDbcs(name, ';');
  if (semi != nullptr) {
    // Digits are read until the first non-digit, so "f.txt;12" gives 12 and "f;x" gives 0.
    for (const char* d = semi + 1; *d >= '0' && *d <= '9'; ++d) number = number * 10 + uint32_t(*d - '0');
    if (cut) *semi = 0;
  }
  if (wideName != nullptr) {
    char16* wsemi = const_cast<char16*>(FindLastWide(wideName, u';'));
    if (wsemi != nullptr) {
      // The UTF-16 name supplies the number only when the 8-bit one gave 0, but each name is cut
      // at its own ';'.
      if (number == 0) number = WideDecimal(wsemi + 1);
      if (cut) *wsemi = 0;
    }
  }
  return number;
}

int NamesEqual(const char* a, const char* b) { return CompareNames(a, b); }
int NamesEqualN(const char* a, const char* b, int count) { return CompareNames(a, b, count); }
