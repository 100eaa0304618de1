// LZ archives made by zubpak create and unpacked by the installer (-s) and by
// zubpak extract: exact round trips on text, an executable, random bytes, long
// runs, an empty file, a file longer than two windows and a solid folder of
// files that match into each other; and damaged compressed data, which must
// end in a CRC error that leaves no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

std::string Words(size_t n, unsigned seed) {
  static const char* kWords[] = {"window", "match", "literal", "distance", "table", "block", "entry",
                                 "solid", "stream", "length", "the", "of", "and", "a", "code", "huffman",
                                 "archive", "install", "folder", "\n", ", ", ". ", "zub", "setup"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[gen() % (sizeof kWords / sizeof kWords[0])];
    s += ' ';
  }
  s.resize(n);
  return s;
}

// Over 8 MB: text and random pieces that come back at distances up to about
// 3.5 MB, so matches reach far back while the window turns twice.
std::string LongFile() {
  std::string a = test::RandomText(700000, 31), b = Words(900000, 32);
  std::string s;
  for (int i = 0; s.size() < 8 * 1024 * 1024 + 4321; ++i) {
    s += i % 3 == 0 ? a : i % 3 == 1 ? b : test::RandomText(1500000, 40 + unsigned(i));
    s += Words(20000 + size_t(i) * 1000, 50 + unsigned(i));
  }
  return s;
}

struct SourceFile {
  std::string name, content;
};

std::vector<SourceFile> Sources() {
  std::vector<SourceFile> files = {
      {"text.txt", Words(300000, 1)},
      {"zubpak.bin", test::ReadFile(test::BinPath("zubpak"))},
      {"random.bin", test::RandomText(200000, 2)},
      {"runs.bin", std::string(1000000, 'a') + std::string(3, 'b') + std::string(70000, '\0') + "end"},
      {"empty.dat", ""},
      {"tiny.txt", "x"},
  };
  // Related files: each repeats pieces of the ones before.
  std::string base = Words(40000, 9);
  for (int i = 0; i < 40; ++i) {
    std::string body = base.substr(size_t(i) * 700, 9000) + Words(500, 100 + unsigned(i)) + base.substr(0, 2000);
    files.push_back({"many/file" + std::to_string(i) + ".txt", body});
  }
  return files;
}

void WriteSources(const std::string& root, const std::vector<SourceFile>& files) {
  mkdir((root + "/src").c_str(), 0755);
  mkdir((root + "/src/many").c_str(), 0755);
  for (const auto& f : files) ASSERT_TRUE(test::WriteFile(root + "/src/" + f.name, f.content)) << f.name;
}

void ExpectSame(const std::string& folder, const std::vector<SourceFile>& files) {
  for (const auto& f : files) {
    std::string got = test::ReadFile(folder + "/" + f.name);
    EXPECT_EQ(f.content.size(), got.size()) << f.name;
    EXPECT_TRUE(got == f.content) << f.name;
  }
}

TEST(LzRoundTrip, EveryKindOfDataComesBackExactly) {
  const struct {
    const char* label;
    const char* level;
    bool solid;
    bool byModule;
    bool withLong;  // the file of over 8 MB as well
  } kCases[] = {
      {"default level, installer -s", nullptr, false, true, true},
      {"solid level 3, installer -s", "3", true, true, true},
      {"level 1, zubpak extract", "1", false, false, false},
      {"solid level 5, zubpak extract", "5", true, false, false},
      {"solid level 2, installer -s", "2", true, true, false},
  };
  test::TempDir root;
  const std::vector<SourceFile> files = Sources();
  WriteSources(root.Sys(), files);
  const SourceFile longFile = {"long.bin", LongFile()};
  ASSERT_EQ(0, mkdir(root.Sys("big").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("big/long.bin"), longFile.content));
  ASSERT_FALSE(HasFailure());
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string archive = "a" + std::to_string(run) + ".run";
    std::vector<std::string> create = {test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx")};
    if (c.level != nullptr) create.insert(create.end(), {"--level", c.level});
    if (c.solid) create.push_back("--solid");
    create.insert(create.end(), {archive, "src"});
    if (c.withLong) create.push_back("big");
    test::RunResult made = test::Run(create, root.Sys(), "", {}, 300);
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);

    const std::string dest = root.Sys("out" + std::to_string(run++));
    ASSERT_EQ(0, mkdir(dest.c_str(), 0755));
    test::RunResult r = c.byModule ? test::Run({root.Sys(archive), "-s"}, dest, "", {}, 300)
                                   : test::Run({test::BinPath("zubpak"), "extract", root.Sys(archive), "-C", dest},
                                               root.Sys(), "", {}, 300);
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    ExpectSame(dest + "/src", files);
    if (c.withLong) ExpectSame(dest + "/big", {longFile});
    test::RemoveTree(dest);
  }
}

// In a solid archive later files are coded as matches into earlier ones, so the
// archive is far smaller than one that packs each file alone; and every level
// packs text well below its size, the higher levels no larger than level 1.
TEST(LzRoundTrip, SolidArchivesMatchAcrossFilesAndLevelsPack) {
  test::TempDir root;
  std::vector<SourceFile> files = Sources();
  WriteSources(root.Sys(), files);
  ASSERT_FALSE(HasFailure());
  std::vector<off_t> sizes;
  for (const char* level : {"1", "3", "5"}) {
    for (bool solid : {false, true}) {
      std::string archive = std::string("many-") + level + (solid ? "s" : "") + ".zub";
      std::vector<std::string> create = {test::BinPath("zubpak"), "create", "--level", level};
      if (solid) create.push_back("--solid");
      create.insert(create.end(), {archive, "src/many"});
      test::RunResult made = test::Run(create, root.Sys());
      ASSERT_EQ(0, made.exitCode) << test::Describe(made);
      sizes.push_back(test::SizeOf(root.Sys(archive)));
      test::RunResult tested = test::Run({test::BinPath("zubpak"), "test", archive}, root.Sys());
      EXPECT_EQ(0, tested.exitCode) << test::Describe(tested);
    }
  }
  size_t total = 0;
  for (int i = 0; i < 40; ++i) total += files[6 + size_t(i)].content.size();
  for (size_t k = 0; k < sizes.size(); k += 2) {
    EXPECT_LT(sizes[k], off_t(total / 2)) << k;
    EXPECT_LT(sizes[k + 1] * 3, sizes[k]) << "solid " << sizes[k + 1] << " against " << sizes[k];
  }
  EXPECT_LE(sizes[4], sizes[0]);
}

// One byte of compressed data changed, or the data cut short: the entry fails
// its CRC check, its file is removed, and the next entry is still extracted.
TEST(LzDamage, DamagedCompressedDataIsACrcErrorAndLeavesNoFile) {
  test::TempDir root;
  ASSERT_EQ(0, mkdir(root.Sys("src").c_str(), 0755));
  const std::string text = Words(200000, 5);
  ASSERT_TRUE(test::WriteFile(root.Sys("src/text.txt"), text));
  ASSERT_TRUE(test::WriteFile(root.Sys("src/z.txt"), "last"));
  // Entries packed apart (installers are solid by default), so the one after
  // the damage is still whole.
  test::RunResult made = test::Run({test::BinPath("zubpak"), "create", "--no-solid", "--sfx", test::BinPath("zubsfx"),
                                    root.Sys("good.run"), "text.txt", "z.txt"},
                                   root.Sys("src"));
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  const std::vector<uint8_t> good = test::ReadBytes(root.Sys("good.run"));
  const std::string name = "text.txt";
  auto at = std::search(good.begin(), good.end(), name.begin(), name.end());
  ASSERT_NE(good.end(), at);
  const size_t dataStart = size_t(at - good.begin()) + name.size() + 16;  // past the header's time field
  const size_t zHeader = size_t(std::search(good.begin(), good.end(), std::string("z.txt").begin(),
                                            std::string("z.txt").end()) - good.begin());
  ASSERT_GT(zHeader, dataStart + 1000);
  const size_t packed = zHeader - 40 - dataStart;

  for (size_t offset : {size_t(0), size_t(1), size_t(10), size_t(200), packed / 3, packed / 2, packed - 20}) {
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " flip " << int(flip));
      std::vector<uint8_t> bytes = good;
      bytes[dataStart + offset] ^= flip;
      test::TempDir run;
      ASSERT_TRUE(test::WriteBytes(run.Sys("setup.run"), bytes, 0755));
      ASSERT_EQ(0, mkdir(run.Sys("dest").c_str(), 0755));
      test::RunResult r = test::Run({run.Sys("setup.run"), "-s"}, run.Sys("dest"), "", {}, 60);
      ASSERT_TRUE(r.Exited()) << test::Describe(r);
      EXPECT_EQ(3, r.exitCode) << test::Describe(r);
      EXPECT_NE(std::string::npos, r.Both().find("CRC failed in text.txt")) << test::Describe(r);
      EXPECT_FALSE(test::Exists(run.Sys("dest/text.txt")));
      EXPECT_EQ("last", test::ReadFile(run.Sys("dest/z.txt")));
    }
  }

  // zubpak extract says the same and leaves no file either.
  std::vector<uint8_t> bytes = good;
  bytes[dataStart + packed / 2] ^= 0x10;
  ASSERT_TRUE(test::WriteBytes(root.Sys("bad.run"), bytes, 0755));
  test::RunResult r = test::Run({test::BinPath("zubpak"), "extract", root.Sys("bad.run"), "-C", root.Sys("x")},
                                root.Sys());
  EXPECT_EQ(3, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.Both().find("CRC failed in text.txt")) << test::Describe(r);
  EXPECT_FALSE(test::Exists(root.Sys("x/text.txt")));

  // Cut inside the compressed data: no end block, the entry ends short.
  for (size_t keep : {dataStart + 3, dataStart + packed / 2}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(keep));
    test::TempDir run;
    ASSERT_TRUE(test::WriteBytes(run.Sys("setup.run"), cut, 0755));
    ASSERT_EQ(0, mkdir(run.Sys("dest").c_str(), 0755));
    test::RunResult c = test::Run({run.Sys("setup.run"), "-s"}, run.Sys("dest"), "", {}, 60);
    ASSERT_TRUE(c.Exited()) << test::Describe(c);
    EXPECT_EQ(3, c.exitCode) << test::Describe(c);
    EXPECT_FALSE(test::Exists(run.Sys("dest/text.txt")));
  }
}

}  // namespace
