// The switches beyond -s: -d<PATH> (the destination) and -t (test only). They
// start where a switch may start, a -d path is read whole (quotes group, its
// slashes start no switch), and the tail handed to Setup keeps them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "app/sfx_state.h"

namespace {

TEST(CommandSwitches, DestinationAndTestAreFoundWhereASwitchStarts) {
  const struct {
    const char* line;
    const char* destination;
    bool test;
    bool silent;
  } kCases[] = {
      {"setup -d/opt/app", "/opt/app", false, false},
      {"setup /dC:\\Tools", "C:\\Tools", false, false},
      {"setup -D/opt/app -t", "/opt/app", true, false},
      {"setup -t", "", true, false},
      {"setup /T -s", "", true, true},
      {"setup -s -t -d/x", "/x", true, true},              // switches after -s still count
      {"setup \"-d/opt/my app\" -s", "/opt/my app", false, true},  // how the Linux entry quotes it
      {"setup -d\"/opt/my app\"", "/opt/my app", false, false},
      {"setup \"-d/say \"\"hi\"\"\"", "/say \"hi\"", false, false},
      {"setup -d/srv/s", "/srv/s", false, false},          // the path's "/s" is no silent switch
      {"setup -d/srv/t x", "/srv/t", false, false},
      {"setup -d", "", false, false},                      // no path: nothing to use
      {"setup -test", "", false, false},
      {"setup x-t y-d/a", "", false, false},               // a minus sign only after a space
      {"setup \"-t\"", "", false, false},                  // inside quotes: an argument for Setup
      {"setup \"a -d/x\"", "", false, false},
      {"setup --d/x", "", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    ResetSfxState();
    ParseCommandLine(c.line);
    EXPECT_STREQ(c.destination, sfx.destinationSwitch);
    EXPECT_EQ(c.test, sfx.testSwitch);
    EXPECT_EQ(c.silent, sfx.silentSwitch);
    EXPECT_STREQ(c.line + 5, sfx.commandTail);  // the whole tail goes on to Setup
  }
}

// -?, --help and --list count only as whole words where a switch starts;
// anything longer, quoted or inside a word is an argument for Setup.
TEST(CommandSwitches, HelpAndListAreWholeWords) {
  const struct {
    const char* line;
    bool help;
    bool list;
    bool silent;
  } kCases[] = {
      {"setup --help", true, false, false},
      {"setup -?", true, false, false},
      {"setup /?", true, false, false},
      {"setup --HELP -s", true, false, true},
      {"setup --list", false, true, false},
      {"setup -s --list", false, true, true},
      {"setup --list --help", true, true, false},
      {"setup --helpful", false, false, false},
      {"setup --lister", false, false, false},
      {"setup --list-all", false, false, false},
      {"setup -help", false, false, false},
      {"setup -list", false, false, false},
      {"setup x--help y--list", false, false, false},
      {"setup \"--help\" \"--list\"", false, false, false},
      {"setup -?x", false, false, false},
      {"setup ---help", false, false, false},
      {"setup -d/opt/--help", false, false, false},  // inside the -d path
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    ResetSfxState();
    ParseCommandLine(c.line);
    EXPECT_EQ(c.help, sfx.helpSwitch);
    EXPECT_EQ(c.list, sfx.listSwitch);
    EXPECT_EQ(c.silent, sfx.silentSwitch);
    EXPECT_STREQ(c.line + 5, sfx.commandTail);
  }
}

TEST(CommandSwitches, ArgumentsJoinedByTheLinuxEntryParseBack) {
  const struct {
    std::vector<const char*> args;
    const char* destination;
    bool test;
  } kCases[] = {
      {{"setup.run", "-d/opt/my app"}, "/opt/my app", false},
      {{"setup.run", "-s", "-t"}, "", true},
      {{"setup.run", "-d/a\"b c"}, "/a\"b c", false},
      {{"setup.run", "-x", "-d", "/opt"}, "", false},
  };
  for (const auto& c : kCases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    char line[256];
    ASSERT_TRUE(JoinCommandLine(int(argv.size()), argv.data(), line, sizeof line));
    SCOPED_TRACE(line);
    ResetSfxState();
    ParseCommandLine(line);
    EXPECT_STREQ(c.destination, sfx.destinationSwitch);
    EXPECT_EQ(c.test, sfx.testSwitch);
  }
}

TEST(CommandSwitches, ALongPathIsCutWithoutOverflow) {
  std::string line = "setup -d/" + std::string(3 * kNarrowMax, 'p');
  ResetSfxState();
  ParseCommandLine(line.c_str());
  EXPECT_LT(std::string(sfx.destinationSwitch).size(), size_t(kNarrowMax));
  EXPECT_EQ('/', sfx.destinationSwitch[0]);
}

}  // namespace
