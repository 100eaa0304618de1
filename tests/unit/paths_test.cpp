// Path and name utilities: name and folder parts, roots, the safe part of an
// archived name (with a property check over hostile names), name validity,
// version suffixes, and walks over double-byte names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fs/paths.h"
#include "platform/charset.h"
#include "test_util.h"

namespace {

// Narrow turns each UTF-16 unit into one char, which is only faithful for ASCII text, the only
// kind these tests pass through it.
std::u16string Wide(const std::string& ascii) { return test::Widen(ascii); }
std::string Narrow(const std::u16string& ascii) { return std::string(ascii.begin(), ascii.end()); }

// A colon ends the drive only when it is the second character: "a:" has an empty name, but "ab:c"
// is kept whole. Each case is checked in both the 8-bit and the UTF-16 form.
TEST(Paths, NamePart) {
  const struct {
    const char* path;
    const char* name;
  } kCases[] = {
      {"C:\\a\\b.txt", "b.txt"}, {"C:file.txt", "file.txt"}, {"\\\\server\\share", "share"},
      {"dir/sub\\file", "file"}, {"file", "file"},           {"dir\\", ""},
      {"", ""},                  {"ab:c", "ab:c"},           {"a:", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(c.name, NamePart(c.path)) << c.path;
    std::u16string w = Wide(c.path);
    EXPECT_EQ(c.name, Narrow(NamePart(w.c_str()))) << c.path;
  }
}

TEST(Paths, DirPartKeepsTheSeparatorAndFitsTheBuffer) {
  const struct {
    const char* path;
    const char* dir;
  } kCases[] = {
      {"C:\\a\\b.txt", "C:\\a\\"}, {"C:b", "C:"}, {"b", ""}, {"dir/x", "dir/"}, {"\\x", "\\"},
  };
  char out[64];
  for (const auto& c : kCases) {
    DirPart(c.path, out, sizeof out);
    EXPECT_STREQ(c.dir, out) << c.path;
  }
  // A size of 3 leaves room for "ab" and the terminator; small[3] stays '#', so nothing is written
  // past the given size.
  char small[4] = {'#', '#', '#', '#'};
  DirPart("abcdef\\g", small, 3);
  EXPECT_STREQ("ab", small);
  EXPECT_EQ('#', small[3]);
}

// A root separator stays ("C:\b.txt" gives "C:\", "\b.txt" gives "\") while any other separator
// before the name is dropped, and a trailing separator goes with its empty name.
TEST(Paths, RemoveNamePart) {
  const struct {
    const char* path;
    const char* left;
  } kCases[] = {
      {"C:\\a\\b.txt", "C:\\a"}, {"C:\\b.txt", "C:\\"}, {"C:b.txt", "C:"}, {"\\b.txt", "\\"},
      {"a\\b", "a"},             {"a", ""},             {"a/b/c", "a/b"},  {"dir\\", "dir"},
  };
  for (const auto& c : kCases) {
    char buf[64];
    strcpy(buf, c.path);
    RemoveNamePart(buf);
    EXPECT_STREQ(c.left, buf) << c.path;
  }
}

TEST(Paths, ExtensionsAreLookedForInTheNamePartOnly) {
  // A dot in a folder part is not an extension; the match is against the whole extension after the
  // last dot, ignoring case, and an empty extension never matches.
  EXPECT_EQ(nullptr, ExtensionPos("dir.d\\file"));
  EXPECT_STREQ(".gz", ExtensionPos("dir\\a.tar.gz"));
  EXPECT_STREQ(".", ExtensionPos("name."));
  EXPECT_TRUE(HasExtension("SETUP.EXE", "exe"));
  EXPECT_TRUE(HasExtension("x.y\\setup.Exe", "EXE"));
  EXPECT_FALSE(HasExtension("setup.exe", "ex"));
  EXPECT_FALSE(HasExtension("setup.exe2", "exe"));
  EXPECT_FALSE(HasExtension("exe.d\\setup", "d\\setup"));
  EXPECT_FALSE(HasExtension("setup", ""));
}

TEST(Paths, LastChar) {
  const char* s = "abc";
  EXPECT_EQ(s + 2, LastChar(s));
  const char* empty = "";
  // For an empty string the result is the string itself, not a pointer before it.
  EXPECT_EQ(empty, LastChar(empty));
}

// Only an ASCII letter and a colon make a drive, and its root always gets a backslash ("C:" gives
// "C:\"). A UNC root needs both a server and a share. out starts as "stale" to show it is set to
// "" when there is no root.
TEST(Paths, DrivesAndRoots) {
  const struct {
    const char* path;
    bool drive;
    const char* root;
  } kCases[] = {
      {"d:\\x", true, "d:\\"},  // the letter as written
      {"C:", true, "C:\\"},
      {"1:\\x", false, ""},
      {"\x84:\\x", false, ""},  // an OEM letter is no drive letter
      {"\\\\srv\\share\\dir", false, "\\\\srv\\share\\"},
      {"\\\\srv\\share", false, "\\\\srv\\share"},
      {"\\\\srv", false, ""},
      {"\\x\\y", false, ""},
      {"relative\\x", false, ""},
      {"", false, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.drive, IsDrivePath(c.path)) << c.path;
    char out[64] = "stale";
    RootOfPath(c.path, out, sizeof out);
    EXPECT_STREQ(c.root, out) << c.path;
  }
}

TEST(Paths, SlashesToBackslashes) {
  char path[32] = "a/b\\c/d";
  char out[32];
  SlashesToBackslashes(path, out, sizeof out);
  EXPECT_STREQ("a\\b\\c\\d", out);
  EXPECT_STREQ("a/b\\c/d", path);  // the source is left alone
  SlashesToBackslashes(path, nullptr, 0);
  EXPECT_STREQ("a\\b\\c\\d", path);

  char longer[] = "a/bcdefgh";
  char small[9] = "unused";
  // An output too small for the whole path is left empty rather than holding a cut path.
  SlashesToBackslashes(longer, small, sizeof small);  // 9 characters need 10 bytes
  EXPECT_STREQ("", small);
  EXPECT_STREQ("a/bcdefgh", longer);
}

// Across these examples a drive, a UNC server and share, leading separators, and everything up to
// a ".." component followed by a separator are removed. A trailing ".." with nothing after it is
// kept, as is a name that merely ends in dots.
TEST(SafeNamePart, ExamplesOfBothForms) {
  const struct {
    const char* path;
    const char* safe;
  } kCases[] = {
      {"..\\..\\a", "a"},
      {"C:\\x", "x"},
      {"\\\\server\\share\\dir\\f", "dir\\f"},
      {"a\\..\\b", "b"},
      {".hidden", ".hidden"},
      {"..", ""},
      {"/../../etc/x", "etc/x"},
      {"C:..\\x", "x"},
      {"dir\\file", "dir\\file"},
      {"a\\b\\..\\..\\..\\c", "c"},
      {"...\\x", "x"},
      {".\\.\\x", "x"},
      {"C:C:\\x", "x"},
      {"\\\\server\\share", "server\\share"},  // no separator after the share: only the run goes
      {"a\\b..\\c", "a\\b..\\c"},              // "b.." is a name, not a parent
      {"x\\..", "x\\.."},                      // stays below x's folder
  };
  for (const auto& c : kCases) {
    char out[64] = "stale";
    // The result is both returned and written to out, and the two must agree.
    const char* start = SafeNamePart(c.path, out, sizeof out);
    EXPECT_STREQ(c.safe, start) << c.path;
    EXPECT_STREQ(c.safe, out) << c.path;
    std::u16string w = Wide(c.path);
    char16 wout[64];
    const char16* wstart = SafeNamePart(w.c_str(), wout, 64);
    EXPECT_EQ(c.safe, Narrow(wstart)) << c.path;
    EXPECT_EQ(c.safe, Narrow(wout)) << c.path;
  }
}

TEST(SafeNamePart, OutputIsCutToItsBuffer) {
  std::string longName(3000, 'n');
  std::vector<char> out(2000, '#');
  SafeNamePart(longName.c_str(), out.data(), int(out.size()));
  // The output holds at most the buffer size or kNarrowMax, less one for the terminator; for
  // example, the 8-byte buffer takes "abcdefg".
  EXPECT_EQ(std::min<size_t>(out.size(), kNarrowMax) - 1, strlen(out.data()));
  char small[8];
  SafeNamePart("..\\abcdefghij", small, sizeof small);
  EXPECT_STREQ("abcdefg", small);
}

// Lexically resolves a relative name against an imaginary destination: false when
// it is absolute, names a drive, or climbs above the destination.
bool StaysInside(const std::string& name) {
  if (name.empty()) return true;
  if (IsPathSeparator(name[0]) || (name.size() > 1 && name[1] == ':')) return false;
  int depth = 0;
  size_t i = 0;
  // Looping up to i == size gives a name ending in a separator an empty last part, which is
  // ignored like ".".
  while (i <= name.size()) {
    size_t end = i;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    std::string part = name.substr(i, end - i);
    if (part == "..") {
      // Depth below zero means a ".." left the destination; "x\.." returns to depth 0 and so still
      // counts as inside.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = end + 1;
  }
  return true;
}

// Every name built from hostile pieces keeps, after SafeNamePart, below the
// destination folder, in both forms.
TEST(SafeNamePart, NoCombinationOfHostilePiecesClimbsOut) {
  const char* kPieces[] = {"..", ".", "\\", "/", "a", "C:", "\\\\s\\h\\", "b.."};
  const int n = int(sizeof kPieces / sizeof kPieces[0]);
  std::vector<std::string> names = {""};
  // Each round extends every name at least len - 1 characters long by every piece, so names are
  // built from several hostile pieces, such as repeated "..", drive prefixes and UNC heads mixed
  // with separators of both kinds.
  for (int len = 1; len <= 5; ++len) {
    std::vector<std::string> longer;
    for (const auto& prefix : names)
      if (prefix.size() >= size_t(len - 1))
        for (int k = 0; k < n; ++k) longer.push_back(prefix + kPieces[k]);
    names.insert(names.end(), longer.begin(), longer.end());
  }
  int checked = 0;
  for (const auto& name : names) {
    // With no output buffer, only the returned pointer is checked.
    std::string safe = SafeNamePart(name.c_str(), nullptr, 0);
    ASSERT_TRUE(StaysInside(safe)) << "'" << name << "' gave '" << safe << "'";
    std::u16string w = Wide(name);
    std::string wideSafe = Narrow(SafeNamePart(w.c_str(), nullptr, 0));
    ASSERT_TRUE(StaysInside(wideSafe)) << "'" << name << "' gave '" << wideSafe << "'";
    ++checked;
  }
  EXPECT_GT(checked, 30000);
}

// A colon is accepted only as a drive colon in the second place; quotes, wildcards, redirection
// characters, control characters and the empty name are refused, and UTF-8 bytes above 0x7F pass.
TEST(Paths, IsValidFileName) {
  const struct {
    const char* name;
    bool valid;
  } kCases[] = {
      {"C:name", true},   {"a:b:c", false},      {"ab:c", false},    {"what?", false},
      {"a*", false},      {"a<b", false},        {"a>b", false},     {"a|b", false},
      {"a\"b", false},    {"tab\there", false},  {"", false},        {"normal.txt", true},
      {"dir\\f", true},   {"\xC3\xA9t\xC3\xA9", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.valid, IsValidFileName(c.name)) << c.name;
}

// In non-strict mode only ? and * are replaced, while strict mode also replaces quotes, <, >, |
// and control bytes. A colon from the third character on is replaced in both modes.
TEST(Paths, SanitizeName) {
  const struct {
    const char* name;
    bool strict;
    const char* result;
  } kCases[] = {
      {"a\"b<c", true, "a_b_c"},
      {"a\"b<c", false, "a\"b<c"},
      {"a?b*c", false, "a_b_c"},
      {"x|y>z\x01", true, "x_y_z_"},
      {"C:dir:name", false, "C:dir_name"},  // colons from the third character on
      {"C:dir:name", true, "C:dir_name"},
      {"\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : kCases) {
    char buf[64];
    strcpy(buf, c.name);
    SanitizeName(buf, c.strict);
    EXPECT_STREQ(c.result, buf) << c.name << (c.strict ? " strict" : "");
  }
}

// With cut false the number is still returned but the name keeps ";3". "x;v2" returns 0 yet still
// loses its suffix. The 8-bit "x;" gives 0, so the UTF-16 number 7 is used.
TEST(Paths, SplitVersionSuffix) {
  const struct {
    const char* name;
    const char16* wide;  // null: none given
    bool cut;
    uint32_t number;
    const char* nameAfter;
    const char16* wideAfter;
  } kCases[] = {
      {"file.txt;3", nullptr, true, 3, "file.txt", nullptr},
      {"file.txt;3", nullptr, false, 3, "file.txt;3", nullptr},
      {"a;b;12", nullptr, true, 12, "a;b", nullptr},
      {"plain", nullptr, true, 0, "plain", nullptr},
      {"x;", u"x;7", true, 7, "x", u"x"},        // the UTF-16 number when the 8-bit one is 0
      {"x;5", u"x;7", true, 5, "x", u"x"},
      {"x;v2", nullptr, true, 0, "x", nullptr},  // no digits right after the semicolon
  };
  for (const auto& c : kCases) {
    char name[32];
    strcpy(name, c.name);
    char16 wide[32];
    if (c.wide != nullptr) CopyWide(wide, c.wide, 32);
    EXPECT_EQ(c.number, SplitVersionSuffix(name, c.wide != nullptr ? wide : nullptr, c.cut)) << c.name;
    EXPECT_STREQ(c.nameAfter, name) << c.name;
    if (c.wide != nullptr) {
      EXPECT_TRUE(WideEqual(c.wideAfter, wide)) << c.name;
    }
  }
}

// The sign follows the first differing character after case folding, as strcmp does; NamesEqualN
// compares only the first n characters, so "ab" and "abc" differ within 3.
TEST(Paths, NamesEqualIgnoresCase) {
  EXPECT_EQ(0, NamesEqual("Setup.EXE", "setup.exe"));
  EXPECT_LT(NamesEqual("abc", "abd"), 0);
  EXPECT_GT(NamesEqual("abd", "ABC"), 0);
  EXPECT_NE(0, NamesEqual("abc", "abcd"));
  EXPECT_EQ(0, NamesEqualN("abcX", "ABCy", 3));
  EXPECT_NE(0, NamesEqualN("ab", "abc", 3));
}

// Under a double-byte code page a trail byte equal to a separator or to a
// forbidden character belongs to its character.
TEST(Paths, DoubleByteNamesAreWalkedWholeCharacters) {
  // Under ScopedLeadBytes, bytes 0x81 and 0x95 act as lead bytes here, so the byte after each is a
  // trail byte even when it equals 0x5C, the backslash, or 0x7C, the vertical bar.
  test::ScopedLeadBytes dbcs;
  const char* path = "dir\\\x95\x5C";  // the name part is one character whose trail byte is 0x5C
  EXPECT_EQ(path + 4, NamePart(path));
  EXPECT_EQ(path + 4, LastChar(path));
  char buf[16];
  strcpy(buf, "x\\\x95\x5C");
  RemoveNamePart(buf);
  EXPECT_STREQ("x", buf);
  strcpy(buf, "\x81\x7C|");
  SanitizeName(buf, true);
  // Only the standalone vertical bar is replaced; the trail byte 0x7C of the lead byte 0x81 is
  // kept.
  EXPECT_STREQ("\x81\x7C_", buf);
  EXPECT_TRUE(IsValidFileName("\x81\x7Cname"));
  EXPECT_FALSE(IsValidFileName("\x81\x7C|"));
  // The leading "..\" is removed, but the trail byte 0x5C does not count as a separator, so the
  // whole character remains.
  EXPECT_STREQ("\x95\x5C", SafeNamePart("..\\\x95\x5C", nullptr, 0));
}

}  // namespace
