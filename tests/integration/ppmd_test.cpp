// PPMd archives made by zubpak create --method ppmd and unpacked by the
// installer (-s) and by zubpak extract: exact round trips of text, an
// executable, random bytes, runs and empty files, plain and solid, at several
// orders and arena sizes; and a damaged PPMd entry, which must end in a CRC
// error that leaves no file behind while the next entry is still extracted.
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
  static const char* kWords[] = {"context", "model", "escape", "symbol", "order", "arena", "state", "the",
                                 "of",      "and",   "a",      "\n",     ", ",    ". ",    "zub",   "setup"};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) {
    s += kWords[gen() % (sizeof kWords / sizeof kWords[0])];
    s += ' ';
  }
  s.resize(n);
  return s;
}

struct SourceFile {
  std::string name, content;
};

std::vector<SourceFile> Sources() {
  std::vector<SourceFile> files = {
      {"text.txt", Words(400000, 1)},
      {"zubpak.bin", test::ReadFile(test::BinPath("zubpak"))},
      {"random.bin", test::RandomText(150000, 2)},
      {"runs.bin", std::string(300000, 'a') + std::string(3, '\x02') + std::string(70000, '\0') + "end"},
      {"empty.dat", ""},
      {"tiny.txt", "x"},
  };
  std::string base = Words(30000, 9);
  for (int i = 0; i < 12; ++i)
    files.push_back({"many/file" + std::to_string(i) + ".txt",
                     base.substr(size_t(i) * 900, 8000) + Words(400, 100 + unsigned(i))});
  return files;
}

TEST(PpmdArchives, EveryKindOfDataComesBackExactly) {
  const struct {
    const char* label;
    std::vector<std::string> options;
    bool byModule;
  } kCases[] = {
      {"defaults, installer -s", {"--method", "ppmd"}, true},
      {"solid, installer -s", {"--method", "ppmd", "--solid"}, true},
      {"order 2 in 1 MB, zubpak extract", {"--method", "ppmd", "--ppmd-order", "2", "--ppmd-memory", "1"}, false},
      {"solid order 16 in 1 MB (restarts), zubpak extract",
       {"--method", "ppmd", "--solid", "--ppmd-order", "16", "--ppmd-memory", "1"}, false},
      {"order 64 in 64 MB, installer -s", {"--method", "ppmd", "--ppmd-order", "64", "--ppmd-memory", "64"}, true},
      {"LZ level 5, PPMd where smaller, installer -s", {"--level", "5"}, true},
  };
  test::TempDir root;
  const std::vector<SourceFile> files = Sources();
  ASSERT_EQ(0, mkdir(root.Sys("src").c_str(), 0755));
  ASSERT_EQ(0, mkdir(root.Sys("src/many").c_str(), 0755));
  for (const auto& f : files) ASSERT_TRUE(test::WriteFile(root.Sys("src/" + f.name), f.content)) << f.name;
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string archive = "p" + std::to_string(run) + ".run";
    std::vector<std::string> create = {test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx")};
    create.insert(create.end(), c.options.begin(), c.options.end());
    create.insert(create.end(), {archive, "src"});
    test::RunResult made = test::Run(create, root.Sys(), "", {}, 300);
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);

    const std::string dest = root.Sys("out" + std::to_string(run++));
    ASSERT_EQ(0, mkdir(dest.c_str(), 0755));
    test::RunResult r = c.byModule ? test::Run({root.Sys(archive), "-s"}, dest, "", {}, 300)
                                   : test::Run({test::BinPath("zubpak"), "extract", root.Sys(archive), "-C", dest},
                                               root.Sys(), "", {}, 300);
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    for (const auto& f : files) {
      std::string got = test::ReadFile(dest + "/src/" + f.name);
      EXPECT_EQ(f.content.size(), got.size()) << f.name;
      EXPECT_TRUE(got == f.content) << f.name;
    }
    test::RemoveTree(dest);
  }
}

// Text drawn letter by letter from a chain over the two letters before: few
// repeats for LZ to find, much for a context model to learn.
std::string LetterChain(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  const std::string letters = "etaoinshrdlu .,\n";
  const size_t k = letters.size();
  std::vector<uint32_t> weights(k * k * k);
  for (uint32_t& w : weights) w = 1u << (gen() % 12);  // each context favours a few letters
  std::string s = "th";
  while (s.size() < n) {
    size_t a = letters.find(s[s.size() - 2]), b = letters.find(s[s.size() - 1]);
    const uint32_t* row = &weights[(a * k + b) * k];
    uint32_t total = 0;
    for (size_t i = 0; i < k; ++i) total += row[i];
    uint32_t pick = gen() % total;
    size_t i = 0;
    while (pick >= row[i]) pick -= row[i++];
    s += letters[i];
  }
  return s;
}

// Level 5 outside solid archives takes PPMd for a file only where it saves at
// least a twentieth of the file (and the model's start): the letter chain, yes;
// the word list, which PPMd packs only 4% of its size smaller, stays LZ. And a
// solid PPMd archive of related files packs better than one that packs each
// alone (the model carries over).
TEST(PpmdArchives, LevelFiveTakesPpmdWhereItSavesEnough) {
  test::TempDir root;
  ASSERT_TRUE(test::WriteFile(root.Sys("chain.txt"), LetterChain(300000, 4)));
  ASSERT_TRUE(test::WriteFile(root.Sys("words.txt"), Words(300000, 4)));
  ASSERT_EQ(0, mkdir(root.Sys("many").c_str(), 0755));
  std::string base = Words(20000, 5);
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(test::WriteFile(root.Sys("many/f" + std::to_string(i)), base.substr(size_t(i) * 500, 15000)));
  const struct {
    std::string archive;
    std::vector<std::string> options;
    std::string path;
  } kArchives[] = {
      {"chain-lz4.zub", {"--level", "4"}, "chain.txt"},     // 0
      {"chain-ppmd.zub", {"--method", "ppmd"}, "chain.txt"},  // 1
      {"chain-lz5.zub", {"--level", "5"}, "chain.txt"},     // 2
      {"words-lz4.zub", {"--level", "4"}, "words.txt"},     // 3
      {"words-ppmd.zub", {"--method", "ppmd"}, "words.txt"},  // 4
      {"words-lz5.zub", {"--level", "5"}, "words.txt"},     // 5
      {"many.zub", {"--method", "ppmd"}, "many"},            // 6
      {"many-solid.zub", {"--method", "ppmd", "--solid"}, "many"},  // 7
  };
  std::vector<off_t> sizes;
  for (const auto& a : kArchives) {
    std::vector<std::string> create = {test::BinPath("zubpak"), "create"};
    create.insert(create.end(), a.options.begin(), a.options.end());
    create.insert(create.end(), {a.archive, a.path});
    test::RunResult made = test::Run(create, root.Sys());
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    test::RunResult tested = test::Run({test::BinPath("zubpak"), "test", a.archive}, root.Sys());
    EXPECT_EQ(0, tested.exitCode) << test::Describe(tested);
    sizes.push_back(test::SizeOf(root.Sys(a.archive)));
  }
  // The chain: PPMd saves more than a twentieth of 300,000 bytes, and level 5 takes it.
  EXPECT_LT(sizes[1] + 15000 + 256, sizes[0]);
  EXPECT_EQ(sizes[2], sizes[1]);
  // The words: PPMd is smaller, but not by enough; level 5 keeps LZ.
  EXPECT_LT(sizes[4], sizes[3]);
  EXPECT_GT(sizes[4] + 15000, sizes[3]);
  EXPECT_GT(sizes[5], sizes[4]);
  EXPECT_LT(sizes[7] * 10, sizes[6] * 9);
}

TEST(PpmdDamage, DamagedPpmdDataIsACrcErrorAndLeavesNoFile) {
  test::TempDir root;
  ASSERT_EQ(0, mkdir(root.Sys("src").c_str(), 0755));
  const std::string text = Words(200000, 6);
  ASSERT_TRUE(test::WriteFile(root.Sys("src/text.txt"), text));
  ASSERT_TRUE(test::WriteFile(root.Sys("src/z.txt"), "last"));
  // Entries packed apart (installers are solid by default), so the one after
  // the damage is still whole.
  test::RunResult made = test::Run({test::BinPath("zubpak"), "create", "--no-solid", "--method", "ppmd", "--sfx",
                                    test::BinPath("zubsfx"), root.Sys("good.run"), "text.txt", "z.txt"},
                                   root.Sys("src"));
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  const std::vector<uint8_t> good = test::ReadBytes(root.Sys("good.run"));
  const std::string name = "text.txt";
  auto at = std::search(good.begin(), good.end(), name.begin(), name.end());
  ASSERT_NE(good.end(), at);
  const size_t dataStart = size_t(at - good.begin()) + name.size() + 16;  // past the header's time field
  const std::string zName = "z.txt";
  const size_t zHeader = size_t(std::search(good.begin(), good.end(), zName.begin(), zName.end()) - good.begin());
  ASSERT_GT(zHeader, dataStart + 1000);
  const size_t packed = zHeader - 40 - dataStart;
  for (size_t offset : {size_t(0), size_t(1), size_t(4), packed / 3, packed / 2, packed - 40}) {
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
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
}

}  // namespace
