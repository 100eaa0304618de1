// Runs without a terminal: the installer never waits for an answer nobody can
// give. Without -s it installs nothing and says how to install; with -s it
// installs, but a question it meets (an existing file) answers Cancel. The
// silent switch is read from the command line as the user typed it. zubpak
// extract follows its --overwrite option for existing files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

// root/pkg holds a.txt and b.txt; root/setup.run installs them; root/dest is empty.
class InstallerFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(root.Sys("pkg").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.Sys("dest").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root.Sys("pkg/a.txt"), "new a"));
    ASSERT_TRUE(test::WriteFile(root.Sys("pkg/b.txt"), "new b"));
    test::RunResult made = test::Run(
        {test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx"), "setup.run", "pkg"}, root.Sys());
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  }
  test::RunResult Install(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv = {root.Sys("setup.run")};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::Run(argv, dest(), input);
  }
  std::string dest() const { return root.Sys("dest"); }
  size_t DestEntries() const { return test::Scan(dest()).size() - 1; }

  test::TempDir root;
};

}  // namespace

TEST_F(InstallerFixture, WithoutTerminalOrSilentSwitchNothingIsInstalled) {
  for (const char* input : {"", "y\n", "\n\ny\n"}) {
    SCOPED_TRACE(testing::Message() << "standard input: " << testing::PrintToString(std::string(input)));
    test::RunResult r = Install({}, input);
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_EQ(255, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.err.find("-s")) << test::Describe(r);
    EXPECT_EQ(0u, DestEntries()) << test::Paths(test::Scan(dest()));
  }
}

TEST_F(InstallerFixture, SilentSwitchIsReadFromTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    bool silent;
  } kCases[] = {
      {{"-s"}, true},
      {{"-S"}, true},
      {{"/s"}, true},
      {{"-s", "extra"}, true},
      {{"/opt=1", "-s"}, true},
      {{"a/s"}, true},            // a slash starts a switch anywhere
      {{"-silent"}, false},
      {{"x-s"}, false},           // a minus sign only after a space
      {{"-s x"}, false},          // one argument with a space: quoted, so not a switch
      {{"say \"-s\""}, false},
      {{""}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    test::RunResult r = Install(c.args);
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    if (c.silent) {
      EXPECT_EQ(0, r.exitCode) << test::Describe(r);
      EXPECT_EQ("new a", test::ReadFile(dest() + "/pkg/a.txt"));
    } else {
      EXPECT_EQ(255, r.exitCode) << test::Describe(r);
      EXPECT_EQ(0u, DestEntries()) << test::Paths(test::Scan(dest()));
    }
    test::RemoveTree(dest() + "/pkg");
  }
}

// The replace question cannot be asked: it answers Cancel, the run ends with
// 255 and the existing file keeps its content.
TEST_F(InstallerFixture, SilentRunStopsAtAnExistingFile) {
  ASSERT_EQ(0, mkdir((dest() + "/pkg").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(dest() + "/pkg/a.txt", "old a"));
  test::RunResult r = Install({"-s"});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(255, r.exitCode) << test::Describe(r);
  EXPECT_EQ("old a", test::ReadFile(dest() + "/pkg/a.txt"));
  EXPECT_FALSE(test::Exists(dest() + "/pkg/b.txt"));
}

TEST_F(InstallerFixture, ZubpakExtractFollowsTheOverwriteOption) {
  const struct {
    std::vector<std::string> options;
    bool fails;           // an error that names the option
    const char* aAfter;   // the existing file afterwards
  } kCases[] = {
      {{}, true, "old a"},
      {{"--overwrite", "ask"}, true, "old a"},  // nobody to ask
      {{"--overwrite", "always"}, false, "new a"},
      {{"--overwrite=never"}, false, "old a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    test::RemoveTree(dest() + "/pkg");
    ASSERT_EQ(0, mkdir((dest() + "/pkg").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(dest() + "/pkg/a.txt", "old a"));
    std::vector<std::string> argv = {test::BinPath("zubpak"), "extract", "setup.run", "-C", dest()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    test::RunResult r = test::Run(argv, root.Sys());
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    if (c.fails) {
      EXPECT_NE(0, r.exitCode) << test::Describe(r);
      EXPECT_NE(std::string::npos, r.err.find("--overwrite")) << test::Describe(r);
    } else {
      EXPECT_EQ(0, r.exitCode) << test::Describe(r);
      EXPECT_EQ("new b", test::ReadFile(dest() + "/pkg/b.txt"));
    }
    EXPECT_EQ(c.aAfter, test::ReadFile(dest() + "/pkg/a.txt"));
  }
}

// A link where an output goes is replaced by the file, never written through:
// its target, inside or outside the destination, stays as it was.
TEST_F(InstallerFixture, LinksInTheWayAreReplacedNotFollowed) {
  ASSERT_EQ(0, mkdir(root.Sys("outside").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("outside/target"), "precious"));
  for (bool byModule : {true, false}) {
    SCOPED_TRACE(byModule ? "installer -s" : "zubpak extract --overwrite always");
    test::RemoveTree(dest() + "/pkg");
    ASSERT_EQ(0, mkdir((dest() + "/pkg").c_str(), 0755));
    ASSERT_EQ(0, symlink("../../outside/target", (dest() + "/pkg/a.txt").c_str()));
    ASSERT_EQ(0, symlink("../../outside/absent", (dest() + "/pkg/b.txt").c_str()));
    test::RunResult r =
        byModule ? Install({"-s"})
                 : test::Run({test::BinPath("zubpak"), "extract", "setup.run", "-C", dest(), "--overwrite", "always"},
                             root.Sys());
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    // The module cannot ask whether to replace a.txt and stops; zubpak replaces both.
    EXPECT_EQ(byModule ? 255 : 0, r.exitCode) << test::Describe(r);
    EXPECT_EQ("precious", test::ReadFile(root.Sys("outside/target")));
    EXPECT_FALSE(test::Exists(root.Sys("outside/absent")));
    if (!byModule) {
      test::Tree pkg = test::Scan(dest() + "/pkg", false);
      EXPECT_EQ('f', pkg["a.txt"].kind);
      EXPECT_EQ("new a", pkg["a.txt"].content);
      EXPECT_EQ('f', pkg["b.txt"].kind);
      EXPECT_EQ("new b", pkg["b.txt"].content);
    }
  }
}
