// zubpak's command line as a user meets it: usage errors, paths it refuses to
// store, names it cannot store faithfully, links, special files, and what the
// reading commands say about files that are missing or no archive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

// Puts the zubpak binary before args and runs it in folder.
test::RunResult Zubpak(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> argv = {test::BinPath("zubpak")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::Run(argv, folder);
}

// root/d holds f.txt; everything runs in root.
class ZubpakFixture : public testing::Test {
 protected:
  // Builds root/d/f.txt, the one file that most tests store.
  void SetUp() override {
    ASSERT_EQ(0, mkdir(root.Sys("d").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root.Sys("d/f.txt"), "f"));
  }
  // Runs in root, so relative paths like d/f.txt and a.zub resolve there.
  test::RunResult Run(const std::vector<std::string>& args) { return Zubpak(args, root.Sys()); }

  test::TempDir root;
};

}  // namespace

TEST_F(ZubpakFixture, UsageErrorsExitTwoAndShowTheUsage) {
  // Covers a missing or unknown command, missing archive or paths, a non-numeric or rejected
  // level, an unknown option, an option left without its value at the end, extra operands and a
  // bad --overwrite value.
  const std::vector<std::string> kCases[] = {
      {},
      {"frobnicate"},
      {"create"},
      {"create", "a.zub"},
      {"create", "--level", "9", "a.zub", "d"},
      {"create", "--level", "x", "a.zub", "d"},
      {"create", "--bogus", "a.zub", "d"},
      {"create", "a.zub", "d", "--sfx"},
      {"extract"},
      {"extract", "a.zub", "b.zub"},
      {"extract", "a.zub", "-C"},
      {"extract", "--overwrite", "sometimes", "a.zub"},
      {"list"},
      {"list", "a.zub", "b.zub"},
      {"test"},
      {"test", "--bogus"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(testing::PrintToString(args));
    test::RunResult r = Run(args);
    EXPECT_EQ(2, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.err.find("usage:")) << test::Describe(r);
    // No case may leave a.zub behind, even one that names it.
    EXPECT_FALSE(test::Exists(root.Sys("a.zub")));
  }
  // --help is no error: it exits 0 and prints the command's usage to stdout.
  for (const char* command : {"create", "extract", "list", "test"}) {
    SCOPED_TRACE(command);
    test::RunResult r = Run({command, "--help"});
    EXPECT_EQ(0, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.out.find(std::string("zubpak ") + command)) << test::Describe(r);
  }
}

TEST_F(ZubpakFixture, PathsOutsideTheWorkingFolderAreRefused) {
  ASSERT_EQ(0, mkdir(root.Sys("d/e").c_str(), 0755));
  // Each bad path is absolute or climbs with .., even where it ends back inside root, as d/e/..
  // does.
  const struct {
    std::string path;
    const char* why;  // a word the error must hold
  } kCases[] = {
      {root.Sys("d"), "absolute"},
      {"/", "absolute"},
      {"../x", ".."},
      {"d/../../x", ".."},
      {"d/e/..", ".."},
      {"./../d", ".."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // The valid d/f.txt comes first, so the refusal is due to the second path alone and stops the
    // whole archive.
    test::RunResult r = Run({"create", "a.zub", "d/f.txt", c.path});
    EXPECT_NE(0, r.exitCode) << test::Describe(r);
    // The message must quote the path as given and the reason word.
    EXPECT_NE(std::string::npos, r.err.find(c.path)) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.err.find(c.why)) << test::Describe(r);
    EXPECT_FALSE(test::Exists(root.Sys("a.zub")));
  }
}

TEST_F(ZubpakFixture, AnExistingArchiveIsReplaced) {
  ASSERT_EQ(0, mkdir(root.Sys("other").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("other/g.txt"), "g"));
  // An unrelated file already sits at a.zub and must be replaced, not appended to or rejected.
  ASSERT_TRUE(test::WriteFile(root.Sys("a.zub"), "an unrelated file that stands in the way"));
  // Creates a.zub twice under one name. Each listing must show the folder stored by that run.
  for (const char* folder : {"d", "other"}) {
    SCOPED_TRACE(folder);
    test::RunResult made = Run({"create", "a.zub", folder});
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    test::RunResult listed = Run({"list", "a.zub"});
    EXPECT_EQ(0, listed.exitCode) << test::Describe(listed);
    EXPECT_NE(std::string::npos, listed.out.find(std::string(" ") + folder + "/")) << listed.out;
  }
  // After the second run the listing must no longer hold d/, so the archive was rebuilt from
  // scratch.
  test::RunResult listed = Run({"list", "a.zub"});
  EXPECT_EQ(std::string::npos, listed.out.find(" d/")) << "the old content is still there:\n" << listed.out;
  // Nothing is left beside it.
  EXPECT_EQ("d .\nf a.zub\nd d\nf d/f.txt\nd other\nf other/g.txt\n", test::Paths(test::Scan(root.Sys())));
}

TEST_F(ZubpakFixture, NamesThatAreNotUtf8AreRefusedByName) {
  // Each case plants one name that is not valid UTF-8, as its label says. In the folder case the
  // bad name is a folder with a file inside.
  const struct {
    const char* label;
    std::string bad;     // made under d/
    bool folder;
  } kCases[] = {
      {"file", "bad\xff.txt", false},
      {"folder", "dir\xc3", true},
      {"overlong form", "slash\xc0\xaf.txt", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The name is made under d and removed at the end of the case, so each run sees only one bad
    // name.
    std::string path = root.Sys("d/" + c.bad);
    if (c.folder) {
      ASSERT_EQ(0, mkdir(path.c_str(), 0755));
      ASSERT_TRUE(test::WriteFile(path + "/inner.txt", "inner"));
    } else {
      ASSERT_TRUE(test::WriteFile(path, "bad"));
    }
    test::RunResult r = Run({"create", "a.zub", "d"});
    EXPECT_NE(0, r.exitCode) << test::Describe(r);
    // The error quotes the name as its raw bytes.
    EXPECT_NE(std::string::npos, r.err.find(c.bad)) << test::Describe(r);
    test::RunResult listed = Run({"list", "a.zub"});
    // The first three characters of the bad name must not be listed. The listing is empty either
    // because no archive exists or because the archive lacks the name.
    EXPECT_EQ(std::string::npos, listed.out.find(c.bad.substr(0, 3))) << listed.out;
    test::RemoveTree(path);
  }
}

// A backslash is a legal character of a file name here, but the archive's
// separator: stored as it is, the file would come back as a folder and a file.
TEST_F(ZubpakFixture, ANameHoldingABackslashIsRefusedByName) {
  // The name is appended to Sys("d") by hand, so the backslash reaches the file system as written.
  ASSERT_TRUE(test::WriteFile(root.Sys("d") + "/back\\slash.txt", "b"));  // Sys() would turn it into a slash
  test::RunResult r = Run({"create", "a.zub", "d"});
  EXPECT_NE(0, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.err.find("back\\slash.txt")) << test::Describe(r);
  test::RunResult listed = Run({"list", "a.zub"});
  // d/back/ would appear if the backslash had been stored and read back as a separator.
  EXPECT_EQ(std::string::npos, listed.out.find("d/back/")) << listed.out;
}

TEST_F(ZubpakFixture, SymbolicLinksAreFollowed) {
  // Link targets are relative to the link's folder: link.txt points at d/f.txt, and linked points
  // at root/target.
  ASSERT_EQ(0, symlink("f.txt", root.Sys("d/link.txt").c_str()));
  ASSERT_EQ(0, mkdir(root.Sys("target").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("target/t.txt"), "t"));
  ASSERT_EQ(0, symlink("../target", root.Sys("d/linked").c_str()));
  test::RunResult made = Run({"create", "a.zub", "d"});
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  test::RunResult r = Run({"extract", "a.zub", "-C", "out"});
  ASSERT_EQ(0, r.exitCode) << test::Describe(r);
  test::Tree out = test::Scan(root.Sys("out/d"), false);
  // Each link comes back as what it points to: a regular file holding "f", and a folder holding
  // t.txt.
  EXPECT_EQ('f', out["link.txt"].kind);
  EXPECT_EQ("f", out["link.txt"].content);
  EXPECT_EQ('d', out["linked"].kind);
  EXPECT_EQ("t", out["linked/t.txt"].content);
}

TEST_F(ZubpakFixture, ASymbolicLinkLoopIsRefused) {
  ASSERT_EQ(0, mkdir(root.Sys("d/sub").c_str(), 0755));
  // up points back at d, so walking through it would reach d/sub/up again without end.
  ASSERT_EQ(0, symlink("..", root.Sys("d/sub/up").c_str()));
  test::RunResult r = Run({"create", "a.zub", "d"});
  // The run must end, with a nonzero code and an error naming d/sub/up and the word loop.
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_NE(0, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.err.find("d/sub/up")) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.err.find("loop")) << test::Describe(r);
}

TEST_F(ZubpakFixture, SpecialFilesAreSkippedWithAWarning) {
  // A FIFO in d. Exit code 1 marks a warning: the archive is still written with d/f.txt but
  // without the pipe.
  ASSERT_EQ(0, mkfifo(root.Sys("d/pipe").c_str(), 0644));
  test::RunResult r = Run({"create", "a.zub", "d"});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);  // opening the FIFO would block
  EXPECT_EQ(1, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.err.find("d/pipe")) << test::Describe(r);
  test::RunResult listed = Run({"list", "a.zub"});
  EXPECT_NE(std::string::npos, listed.out.find(" d/f.txt\n")) << listed.out;
  EXPECT_EQ(std::string::npos, listed.out.find("pipe")) << listed.out;
}

// The archive being written lies inside a folder being stored: zubpak must not
// read its own output back in (which grows as fast as it is read).
TEST_F(ZubpakFixture, AnArchiveInsideTheStoredFolderIsNotStoredInItself) {
  // A 2 MiB file makes the write last long enough for a.zub to exist inside d while d is being
  // read. The 60 passed to Run is a timeout in seconds.
  ASSERT_TRUE(test::WriteFile(root.Sys("d/big.bin"), std::string(2 << 20, 'x')));
  test::RunResult r = test::Run({test::BinPath("zubpak"), "create", "d/a.zub", "d"}, root.Sys(), "", {}, 60,
                                64 << 20);
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  // Exit 0 and exit 1 both pass. What matters is the folder afterwards and what the archive holds.
  EXPECT_LE(r.exitCode, 1) << test::Describe(r);
  test::Tree after = test::Scan(root.Sys("d"), false);
  // Joins the scanned paths with spaces, with the root shown as ".", to check that d holds exactly
  // its three expected entries.
  EXPECT_EQ(". a.zub big.bin f.txt ", [&] {
    std::string names;
    for (const auto& [path, node] : after) names += (path.empty() ? "." : path) + " ";
    return names;
  }()) << "only the archive is added, no temporary file is left";
  test::RunResult listed = Run({"list", "d/a.zub"});
  // The archive must not list itself.
  EXPECT_EQ(std::string::npos, listed.out.find("a.zub")) << listed.out;
}

// Each reading command exits 6 for an archive that is not there, and says Cannot open with the
// name.
TEST_F(ZubpakFixture, AMissingArchiveIsAnOpenError) {
  for (const char* command : {"list", "test", "extract"}) {
    SCOPED_TRACE(command);
    test::RunResult r = Run({command, "missing.zub"});
    EXPECT_EQ(6, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.err.find("Cannot open")) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.err.find("missing.zub")) << test::Describe(r);
  }
}

TEST_F(ZubpakFixture, MessagesShowPathsWithSlashes) {
  test::RunResult r = Run({"test", "missing.zub"});
  // The name shows as the full root path with forward slashes and no backslash.
  EXPECT_NE(std::string::npos, r.err.find(root.Sys("missing.zub"))) << test::Describe(r);
  EXPECT_EQ(std::string::npos, r.err.find('\\')) << test::Describe(r);
}

// list treats a file that is no archive as fatal with code 2. For test and extract, the next test
// only requires a nonzero code.
TEST_F(ZubpakFixture, ListingAFileThatIsNoArchiveIsAFatalError) {
  ASSERT_TRUE(test::WriteFile(root.Sys("junk.txt"), "just text"));
  test::RunResult r = Run({"list", "junk.txt"});
  EXPECT_EQ(2, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.err.find("The archive is either in unknown format or damaged"))
      << test::Describe(r);
}

TEST_F(ZubpakFixture, TestingOrExtractingAFileThatIsNoArchiveSaysSo) {
  ASSERT_TRUE(test::WriteFile(root.Sys("junk.txt"), "just text"));
  // Both commands must print the same unknown-format message as list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"test", "junk.txt"}, {"extract", "junk.txt", "-C", "out"}}) {
    SCOPED_TRACE(args[0]);
    test::RunResult r = Run(args);
    EXPECT_NE(0, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.err.find("The archive is either in unknown format or damaged"))
        << test::Describe(r);
  }
}
