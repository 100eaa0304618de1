// WildcardMatch and the whole-path MatchMask that selects entries for extraction.
#include <gtest/gtest.h>

#include "fs/wildcards.h"

namespace {

TEST(Wildcards, WildcardMatch) {
  const struct {
    const char* mask;
    const char* name;
    bool match;
  } kCases[] = {
      {"*.*", "README", true},      // "*.*" matches names without a dot too
      {"*.*", "a.b.c", true},
      {"*.", "README", true},       // no dot in the name
      {"*.", "a.b", false},         // the first dot is not the last character
      {"*.", "a.", true},
      {"*.txt", "a.b.TXT", true},   // a second dot: the general search finds .TXT
      {"*.txt", "a.TxT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "a.txt2", false},
      {"*.txt", "txt", false},
      {"*.a.", "x.a", false},       // one dot in the name: the texts after the dots must be equal
      {"*.tx?", "a.b.txt", true},
      {"a?c", "ac", false},         // ? needs a character
      {"a?c", "abc", true},
      {"A?C", "abc", true},
      {"abc.", "abc", true},        // a mask dot matches the end of the name
      {"abc.*", "abc", true},
      {"abc.d", "abc", false},
      {"*x", "", false},            // the star search never tries the empty rest
      {"*", "", true},
      {"?", "", false},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcd", false},
      {"*a", "bba", true},
      {"*ab", "aab", true},         // the search must retry after a false start
      {"**", "x", true},
      {"setup.exe", "SETUP.EXE", true},
      {"setup.exe", "setup.ex", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.match, WildcardMatch(c.mask, c.name)) << "'" << c.mask << "' vs '" << c.name << "'";
}

TEST(Wildcards, MatchMask) {
  const struct {
    const char* mask;
    const char* name;
    bool match;
  } kCases[] = {
      {"*", "file.txt", true},
      {"*", "dir\\file.txt", true},
      {"*", "dir\\__ZUB_00", false},             // reserved prefix, case ignored
      {"*", "__zub_x", false},
      {"*", "__zub", true},                      // shorter than the prefix
      {"*", "__zub_\\inner.txt", true},          // only the name part is tested
      {"docs", "docs\\a.txt", true},             // a mask naming a folder selects below it
      {"docs", "DOCS/a.txt", true},
      {"docs", "docs", true},
      {"docs", "docsx\\a.txt", false},
      {"docs\\", "docs\\a.txt", true},           // the mask is the name's folder
      {"docs\\*.txt", "docs\\sub\\a.txt", true}, // the name folder begins with the mask folder
      {"docs\\*.txt", "docs\\a.txt", true},
      {"docs\\*.txt", "other\\a.txt", false},
      {"docs\\*.txt", "docs\\a.doc", false},
      {"docs\\a.txt", "docs\\sub\\a.txt", false}, // no wildcards, so the folders must be equal
      {"docs\\a.txt", "DOCS\\A.TXT", true},
      {"d*\\*.txt", "docs\\sub\\a.txt", true},   // wildcards in the folder: whole-path match
      {"d*\\*.txt", "x\\docs\\a.txt", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.match, MatchMask(c.mask, c.name)) << "'" << c.mask << "' vs '" << c.name << "'";
}

}  // namespace
