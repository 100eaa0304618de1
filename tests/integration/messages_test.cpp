// Message catalogues as a user makes and ships them: `zubpak messages` prints
// the template, examples/de.msg translates all of it, and an installer made
// with --messages shows the translated texts in its log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

struct Entry {
  std::string key, value;
};

// The entries of a catalogue, in order.
std::vector<Entry> Entries(const std::string& text) {
  std::vector<Entry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline is still read, up to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A line counts as an entry only if it has an eight-character key, then =" and a closing
    // quote; for abcdefgh="Zu" (13 characters) the key is abcdefgh and the value is substr(10, 2),
    // "Zu". Shorter or other lines, such as the first line and comments, are skipped.
    if (line.size() >= 11 && line[8] == '=' && line[9] == '"' && line.back() == '"')
      entries.push_back({line.substr(0, 8), line.substr(10, line.size() - 11)});
    // After the last newline, start passes the size and the loop ends.
    start = end + 1;
  }
  return entries;
}

// Counts occurrences, overlapping ones included, since each search starts one past the last hit:
// "%s%s" holds two "%s", "<<<" holds three "<".
int CountOf(const std::string& s, const std::string& part) {
  int n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

class Messages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(root.Sys("pkg").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.Sys("work").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root.Sys("pkg/readme.txt"), "hello"));
  }
  // Runs zubpak in root, so relative names such as bad.msg, out.run and pkg are read and written
  // there.
  test::RunResult Zubpak(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::BinPath("zubpak")};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::Run(argv, root.Sys());
  }
  test::TempDir root;
  // Taken from the source tree through ZUB_SOURCE_DIR, so the test checks the shipped catalogue
  // file.
  const std::string german = std::string(ZUB_SOURCE_DIR) + "/examples/de.msg";
};

TEST_F(Messages, TheGermanCatalogueTranslatesEveryTextOfTheTemplate) {
  test::RunResult made = Zubpak({"messages"});
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  // A find result of 0 means the template begins with its first line.
  EXPECT_EQ(0u, made.out.find(std::string("**") + "*messages***\n"));
  std::vector<Entry> english = Entries(made.out);
  std::vector<Entry> translated = Entries(test::ReadFile(german));
  // Entries are compared by position, so the catalogue must list the same keys in the template's
  // order.
  ASSERT_EQ(english.size(), translated.size());
  int same = 0;
  for (size_t i = 0; i < english.size(); ++i) {
    SCOPED_TRACE(english[i].value);
    EXPECT_EQ(english[i].key, translated[i].key);
    // Equal "%s" and "<" counts keep the arguments and the markup of each text intact after
    // translation.
    EXPECT_EQ(CountOf(english[i].value, "%s"), CountOf(translated[i].value, "%s"));
    EXPECT_EQ(CountOf(english[i].value, "<"), CountOf(translated[i].value, "<"));
    same += english[i].value == translated[i].value;
  }
  // At most ten values may stay the same as the English ones.
  EXPECT_LE(same, 10) << "only OK, the sizes and the direction stay as they are";
}

// A silent run shows its log only after errors: one stored file has a byte
// flipped, so the log holds its Extracting line and the CRC error, and the
// summary box follows on standard error.
TEST_F(Messages, AnInstallerWithTheGermanCatalogueLogsInGerman) {
  // With --method store these unique bytes appear unchanged in the image, so find lands on the
  // entry's data.
  ASSERT_TRUE(test::WriteFile(root.Sys("pkg/readme.txt"), "hello-catalogue-data"));
  const struct {
    bool catalogue;
    const char* log;
    const char* box;
  } kCases[] = {
      {true, "Entpacke pkg/readme.txt\nCRC-Fehler in pkg/readme.txt\n",
       "Fehler: Einige Installationsdateien sind besch\xc3\xa4" "digt.\n"},
      {false, "Extracting pkg/readme.txt\nCRC failed in pkg/readme.txt\n",
       "Error: Some installation files are corrupt.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.catalogue ? "with de.msg" : "without");
    std::vector<std::string> args = {"create", "--method", "store", "--sfx", test::BinPath("zubsfx"),
                                     "setup.run", "pkg"};
    // Inserted after "create", ahead of the other options.
    if (c.catalogue) args.insert(args.begin() + 1, {"--messages", german});
    test::RunResult made = Zubpak(args);
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    std::vector<uint8_t> bytes = test::ReadBytes(root.Sys("setup.run"));
    std::string image(bytes.begin(), bytes.end());
    size_t data = image.find("hello-catalogue-data");
    ASSERT_NE(std::string::npos, data);
    // One flipped bit in the stored data makes the entry fail its CRC check, which gives exit code
    // 3 and the error lines in the log.
    bytes[data] ^= 1;
    ASSERT_TRUE(test::WriteBytes(root.Sys("setup.run"), bytes, 0755));
    // Clears what an earlier case extracted, so each case starts from an empty work folder.
    test::RemoveTree(root.Sys("work/pkg"));
    test::RunResult run = test::Run({root.Sys("setup.run"), "-s"}, root.Sys("work"));
    EXPECT_EQ(3, run.exitCode) << test::Describe(run);
    EXPECT_NE(std::string::npos, run.out.find(c.log)) << test::Describe(run);
    EXPECT_NE(std::string::npos, run.err.find(c.box)) << test::Describe(run);
  }
}

TEST_F(Messages, BadCatalogueFilesAreRefusedAndNothingIsWritten) {
  const std::string kFirst = std::string("**") + "*messages***\n";
  const struct {
    const char* label;
    std::string content;
    bool sfx;
    const char* says;
  } kCases[] = {
      {"without --sfx", kFirst, false, "--messages needs --sfx"},
      {"no first line", "28968711=\"Zu\"\n", true, "begins with the line"},
      {"too large", kFirst + std::string(70000, '#') + "\n", true, "at most 65,536 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(test::WriteFile(root.Sys("bad.msg"), c.content));
    std::vector<std::string> args = {"create", "--messages", "bad.msg", "out.run", "pkg"};
    // Every case but the first gets --sfx; the first must fail only because --sfx is missing.
    if (c.sfx) args.insert(args.begin() + 1, {"--sfx", test::BinPath("zubsfx")});
    test::RunResult made = Zubpak(args);
    // Each refusal is exit code 2, and the archive file must not exist afterwards.
    EXPECT_EQ(2, made.exitCode) << test::Describe(made);
    EXPECT_NE(std::string::npos, made.err.find(c.says)) << test::Describe(made);
    EXPECT_FALSE(test::Exists(root.Sys("out.run")));
  }
  // A catalogue with only its first line and a comment is accepted with a warning, not refused.
  ASSERT_TRUE(test::WriteFile(root.Sys("empty.msg"), kFirst + "# nothing yet\n"));
  test::RunResult made = Zubpak({"create", "--sfx", test::BinPath("zubsfx"), "--messages", "empty.msg", "e.run", "pkg"});
  EXPECT_EQ(0, made.exitCode) << test::Describe(made);
  EXPECT_NE(std::string::npos, made.err.find("has no entries")) << test::Describe(made);
}

}  // namespace
