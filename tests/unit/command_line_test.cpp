// The way the module's own arguments reach a Setup program on Linux: joined into
// a Windows-style command line, cut into the command tail, appended to the
// script's command and split into words again. Whatever the user typed must
// arrive as the same arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/posix/command_words.h"
#include "app/script.h"
#include "app/sfx_state.h"

namespace {

std::vector<std::string> Split(const std::string& command) {
  char buffer[kScriptLineSize];
  const char* words[64];
  int n = SplitCommandWords(command.c_str(), buffer, sizeof buffer, words, 64);
  return std::vector<std::string>(words, words + n);
}

TEST(CommandWords, QuotesGroupAndBackslashIsPlain) {
  using W = std::vector<std::string>;
  const struct {
    const char* command;
    W words;
  } kCases[] = {
      {"setup.run", {"setup.run"}},
      {"  setup.run   -s\t--x  ", {"setup.run", "-s\t--x"}},     // only spaces separate, as when joined
      {"\"my dir/setup.run\" a", {"my dir/setup.run", "a"}},
      {"my\" \"dir/setup.run", {"my dir/setup.run"}},          // quotes may sit inside a word
      {"a \"\" b", {"a", "", "b"}},                             // an empty quoted word stays
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},                   // "" inside quotes: one quote
      {"back\\slash C:\\dir\\", {"back\\slash", "C:\\dir\\"}},
      {"\"open end", {"open end"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.words, Split(c.command));
  }
}

TEST(CommandWords, LimitsAreKept) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "w ";
  char buffer[kScriptLineSize];
  const char* words[10];
  EXPECT_EQ(10, SplitCommandWords(many.c_str(), buffer, sizeof buffer, words, 10));
  char small[8];
  EXPECT_EQ(1, SplitCommandWords("abcdef ghijkl mnop", small, sizeof small, words, 10));  // no room for more
  EXPECT_STREQ("abcdef", words[0]);
  EXPECT_EQ(1, SplitCommandWords("abcdefghijkl mnop", small, sizeof small, words, 10));
  EXPECT_STREQ("abcdefg", words[0]);  // cut, never past the buffer
}

TEST(CommandLine, ArgumentsReachSetupUnchanged) {
  const std::vector<std::vector<std::string>> kCases = {
      {"-s", "--flag"},
      {"/opt=1", "-s"},
      {"two words", "-s"},
      {"say \"hi\"", ""},
      {"back\\slash", "tab\there"},
      {"-s"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<char*> argv = {const_cast<char*>("/opt/my setup/setup.run")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    char line[4096];
    ASSERT_TRUE(JoinCommandLine(int(argv.size()), argv.data(), line, sizeof line));
    ResetSfxState();
    ParseCommandLine(line);
    std::string command = std::string("./prog.sh first") + (sfx.commandTail[0] == ' ' ? "" : " ") + sfx.commandTail;
    std::vector<std::string> expected = {"./prog.sh", "first"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(expected, Split(command));
  }
  ResetSfxState();
}

}  // namespace
