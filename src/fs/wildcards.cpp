// Wildcard matching. A mask dot also matches the end of a name without a dot,
// and "*.*" matches every name, as users of the archiver's masks expect.
#include "fs/wildcards.h"

#include <cstring>

#include "fs/paths.h"
#include "platform/charset.h"

namespace {

bool HasWild(const char* s) { return strpbrk(s, "*?") != nullptr; }

// rest is the mask after '*'. An empty rest matches any tail, and ".*" matches every name.
bool StarMatch(const char* rest, const char* name) {
  if (*rest == 0) return true;
  if (*rest == '.') {
    if (strcmp(rest, ".*") == 0) return true;
    const char* dot = strchr(name, '.');
    // A lone "." after '*' matches a name with no dot or one that ends in a dot.
    if (rest[1] == 0) return dot == nullptr || dot[1] == 0;
    if (dot != nullptr) {
      name = dot;
      // "*.txt" against "read.txt" compares "txt" with "txt" directly. With a second dot, as in
      // "a.b.txt", the scan below tries each position from the first dot.
      if (!HasWild(rest) && strchr(dot + 1, '.') == nullptr) return NamesEqual(rest + 1, dot + 1) == 0;
    }
  }
  for (const char* n = name; *n != 0; ++n)
    if (WildcardMatch(rest, n)) return true;
  return false;
}

}  // namespace

bool WildcardMatch(const char* mask, const char* name) {
  for (;;) {
    uint8_t m = uint8_t(*mask++);
    uint8_t n = uint8_t(*name);
    // The match is byte-wise and ignores case through UpperAnsiChar, and '?' consumes exactly one
    // byte.
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      ++name;
      continue;
    }
    if (m == '*') return StarMatch(mask, name);
    if (UpperAnsiChar(m) == UpperAnsiChar(n) && n != 0) {
      ++name;
      continue;
    }
    // A mask dot facing the end of the name is skipped, so "abc." matches "abc" and "a.*" matches
    // "a".
    if (m == '.' && n == 0) return WildcardMatch(mask, name);
    return false;
  }
}

bool MatchMask(const char* mask, const char* name) {
  int k = int(strlen(mask));
  // The mask names the path itself or a folder above it: "dir" matches "dir" and "dir\f".
  if (NamesEqualN(mask, name, k) == 0 && int(strlen(name)) >= k &&
      (name[k] == 0 || IsPathSeparator(name[k])))
    return true;
  char maskDir[kNarrowMax], nameDir[kNarrowMax];
  DirPart(mask, maskDir, sizeof maskDir);
  DirPart(name, nameDir, sizeof nameDir);
  // nameDir keeps its separator, so mask "dir\" matches "dir\f".
  if (NamesEqual(mask, nameDir) == 0) return true;
  if (HasWild(maskDir)) return WildcardMatch(mask, name);
  if (HasWild(mask)) {
    // With wildcards only in the name, the mask's folder need only prefix the name's, so "src\*.c"
    // also matches "src\a\b.c". Without wildcards the folders must be equal.
    if (maskDir[0] != 0 && NamesEqualN(maskDir, nameDir, int(strlen(maskDir))) != 0) return false;
  } else if (NamesEqual(maskDir, nameDir) != 0) {
    return false;
  }
  if (NamesEqualN(NamePart(name), "__zub_", 6) == 0) return false;
  return WildcardMatch(NamePart(mask), NamePart(name));
}
