// Multi-volume installers and archives made by zubpak, extracted by the module
// and by zubpak as a user would; and comments stored with --comment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

// root/src holds a small file, a large one that has to be split over several
// volumes, and one more after it.
class VolumesCli : public testing::Test {
 protected:
  // Builds root/src with a.txt, big.bin and z.txt, so the volume tests store the files in that
  // order. big.bin is 700000 bytes of noise that does not pack. With 256 KiB volumes (262144
  // bytes), two volumes hold at most 524288 bytes, so its bytes must reach a third volume.
  void SetUp() override {
    ASSERT_EQ(0, mkdir(root.Sys("src").c_str(), 0755));
    big.resize(700000);
    uint32_t x = 7;
    for (auto& c : big) {
      // The state is multiplied and added to in uint32_t, which wraps modulo 2^32. Starting from
      // 7, it gives the same bytes on every run.
      x = x * 1664525 + 1013904223;
      // Only the top byte of each state becomes a byte of the file.
      c = char(x >> 24);
    }
    ASSERT_TRUE(test::WriteFile(root.Sys("src/a.txt"), "alpha\n"));
    ASSERT_TRUE(test::WriteFile(root.Sys("src/big.bin"), big));
    ASSERT_TRUE(test::WriteFile(root.Sys("src/z.txt"), "omega\n"));
  }
  test::RunResult Zubpak(const std::vector<std::string>& args, const std::string& folder = "") {
    std::vector<std::string> argv = {test::BinPath("zubpak")};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::Run(argv, folder.empty() ? root.Sys("src") : folder);
  }
  // big.bin is compared with == inside EXPECT_TRUE, so a mismatch prints only dest and not two
  // 700000-byte strings.
  void ExpectFiles(const std::string& dest) {
    EXPECT_EQ("alpha\n", test::ReadFile(dest + "/a.txt"));
    EXPECT_TRUE(test::ReadFile(dest + "/big.bin") == big) << dest;
    EXPECT_EQ("omega\n", test::ReadFile(dest + "/z.txt"));
  }

  test::TempDir root;
  std::string big;
};

TEST_F(VolumesCli, InstallerAsFirstVolumeExtractsThroughTheModuleAndZubpak) {
  struct Case {
    const char* style;
    const char* first;
    const char* second;
  };
  // The part style numbers every volume and gives only the first the installer's extension. The
  // old style keeps setup.run as the first volume and names the next one setup.z00.
  const Case cases[] = {{"part", "setup.part1.run", "setup.part2.zub"}, {"old", "setup.run", "setup.z00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    test::TempDir out;
    // Entries apart (installers are solid by default), so big.bin is stored.
    test::RunResult made = Zubpak({"create", "--no-solid", "--sfx", test::BinPath("zubsfx"), "--volume-size", "256k",
                                   "--volume-names", c.style, out.Sys("setup.run"), "a.txt", "big.bin", "z.txt"});
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    // zubpak names the volumes it wrote, one per line: the module's own
    // size decides how many there are.
    std::vector<std::string> names;
    // Takes each newline-terminated line of stdout as one volume path. Text after the last newline
    // is not taken.
    for (size_t at = 0, end; (end = made.out.find('\n', at)) != std::string::npos; at = end + 1)
      names.push_back(made.out.substr(at, end - at));
    // At least three volumes, because 700000 stored bytes exceed two volumes of 262144 bytes even
    // before the module takes its share of the first.
    ASSERT_GE(names.size(), 3u) << made.out;
    EXPECT_EQ(out.Sys(c.first), names[0]);
    EXPECT_EQ(out.Sys(c.second), names[1]);
    for (const std::string& n : names) {
      struct stat st;
      ASSERT_EQ(0, stat(n.c_str(), &st)) << n;
      // Every volume, including the first one that carries the module, stays within 256 * 1024 =
      // 262144 bytes.
      EXPECT_LE(st.st_size, 256 * 1024) << n;
    }

    ASSERT_EQ(0, mkdir(out.Sys("dest").c_str(), 0755));
    // Runs the first volume itself with -s inside dest. All three files coming out shows it
    // reached the later volumes by the names zubpak gave them.
    test::RunResult r = test::Run({names[0], "-s"}, out.Sys("dest"));
    EXPECT_EQ(0, r.exitCode) << test::Describe(r);
    ExpectFiles(out.Sys("dest"));

    // Reads the same set again with zubpak, starting from the installer volume. -C is relative to
    // out, where the run takes place.
    test::RunResult x = Zubpak({"extract", names[0], "-C", "byzubpak"}, out.Sys());
    EXPECT_EQ(0, x.exitCode) << test::Describe(x);
    ExpectFiles(out.Sys("byzubpak"));

    test::RunResult listed = Zubpak({"list", names[0]}, out.Sys());
    EXPECT_EQ(0, listed.exitCode) << test::Describe(listed);
    // a.txt, big.bin and z.txt are listed as one archive despite the split.
    EXPECT_NE(std::string::npos, listed.out.find("3 entries")) << listed.out;
    // The split file's row counts the packed bytes of every part (noise is stored).
    EXPECT_NE(std::string::npos, listed.out.find("700000         700000 100.0%")) << listed.out;
  }
}

TEST_F(VolumesCli, MissingVolumeWithoutATerminalFailsTheSplitFileOnly) {
  // Leaves out --volume-names, and the names used below are in the part style. Store keeps big.bin
  // at its full 700000 bytes.
  test::RunResult made = Zubpak({"create", "--method", "store", "--sfx", test::BinPath("zubsfx"), "--volume-size",
                                 "256k", root.Sys("setup.run"), "a.txt", "big.bin", "z.txt"});
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  ASSERT_EQ(0, unlink(root.Sys("setup.part3.zub").c_str()));  // big.bin runs through it
  ASSERT_EQ(0, mkdir(root.Sys("dest").c_str(), 0755));
  test::RunResult r = test::Run({root.Sys("setup.part1.run"), "-s"}, root.Sys("dest"));
  // Exit code 3, yet a.txt, which lies before the gap, is still written. big.bin does not appear,
  // so no partial copy of the split file is left.
  EXPECT_EQ(3, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.Both().find("The required volume is absent")) << r.Both();
  EXPECT_EQ("alpha\n", test::ReadFile(root.Sys("dest/a.txt")));
  EXPECT_FALSE(test::Exists(root.Sys("dest/big.bin")));

  test::RunResult x = Zubpak({"extract", root.Sys("setup.part1.run"), "-C", root.Sys("byzubpak")});
  EXPECT_EQ(3, x.exitCode) << test::Describe(x);
  // zubpak names the full path of the volume it could not find.
  EXPECT_NE(std::string::npos, x.err.find("the next volume is missing: " + root.Sys("setup.part3.zub"))) << x.err;
  EXPECT_EQ("alpha\n", test::ReadFile(root.Sys("byzubpak/a.txt")));
  EXPECT_FALSE(test::Exists(root.Sys("byzubpak/big.bin")));
}

TEST_F(VolumesCli, BadVolumeSizesAreRefusedWithTheUsage) {
  // Covers zero, a trailing non-unit letter, a unit with no number, a negative value and a number
  // too large to hold. Each one exits 2, and v.zub is never made.
  for (const char* size : {"0", "12x", "k", "-5", "99999999999999999999g"}) {
    test::RunResult r = Zubpak({"create", "--volume-size", size, root.Sys("v.zub"), "a.txt"});
    EXPECT_EQ(2, r.exitCode) << size;
    EXPECT_FALSE(test::Exists(root.Sys("v.zub")));
  }
  // 50 is well formed but refused, still with exit code 2. The check is on v.part1.zub, since a
  // volume set would carry that name rather than v.zub.
  test::RunResult small = Zubpak({"create", "--volume-size", "50", root.Sys("v.zub"), "a.txt"});
  EXPECT_EQ(2, small.exitCode) << test::Describe(small);
  EXPECT_FALSE(test::Exists(root.Sys("v.part1.zub")));
}

TEST_F(VolumesCli, CommentIsStoredAndListed) {
  // The hundred padding lines give lz something to pack, so the comment is checked both packed and
  // stored.
  std::string script = "Title=Demo\nText\n{\nHello\n}\n";
  for (int i = 0; i < 100; ++i) script += "; padding line that packs well\n";
  ASSERT_TRUE(test::WriteFile(root.Sys("script.txt"), script));
  for (const char* method : {"lz", "store"}) {
    test::RunResult made = Zubpak({"create", "--method", method, "--comment", root.Sys("script.txt"),
                                   root.Sys("c.zub"), "a.txt"});
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    test::RunResult listed = Zubpak({"list", root.Sys("c.zub")});
    EXPECT_EQ(0, listed.exitCode);
    // find returning 0 means the listing begins with "Comment:\n" followed by the whole script
    // exactly.
    EXPECT_EQ(0u, listed.out.find("Comment:\n" + script)) << listed.out;
    // Each method extracts into its own folder, xlz or xstore.
    test::RunResult x = Zubpak({"extract", root.Sys("c.zub"), "-C", root.Sys(std::string("x") + method)});
    EXPECT_EQ(0, x.exitCode) << test::Describe(x);
    EXPECT_EQ("alpha\n", test::ReadFile(root.Sys(std::string("x") + method + "/a.txt")));
  }
  // c.zub now holds the last run of the loop, the store one, so "Hello" must appear in its raw
  // bytes.
  std::vector<uint8_t> archive = test::ReadBytes(root.Sys("c.zub"));
  EXPECT_NE(std::string::npos, std::string(archive.begin(), archive.end()).find("Hello")) << "stored as given";

  // A comment file that does not exist fails the create, and no d.zub is left.
  test::RunResult missing = Zubpak({"create", "--comment", root.Sys("nothing.txt"), root.Sys("d.zub"), "a.txt"});
  EXPECT_NE(0, missing.exitCode);
  EXPECT_FALSE(test::Exists(root.Sys("d.zub")));
}

}  // namespace
