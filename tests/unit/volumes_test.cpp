// Volumes: the names that follow one another, and archives split by zubpak's
// writer extracted in-process across their volumes, with the next-volume
// question answered, cancelled or never needed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/volumes.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "zubpak/create/create.h"
#include "zubpak/format/memory_archive.h"
#include "zubpak/format/volume_split.h"

namespace {

// A volume name, the style flag handed to BumpVolumeName, and the name it must become.
struct NameCase {
  const char* name;
  bool oldStyle;
  const char* next;
};

// Old style swaps the extension for a counter that carries to the left, so a carry out of the
// digits bumps the character before them ("z99" to "{00", "999" to "A00"). Part style bumps the
// number after "part", keeps its width ("part09" to "part10"), adds a digit when it runs out
// ("part99" to "part100") and ends in ".zub". Digits elsewhere, as in "name1" or the "of3" tail,
// stay as they are.
const NameCase kNames[] = {
    {"arc.zub", true, "arc.z00"},
    {"arc.z00", true, "arc.z01"},
    {"arc.z09", true, "arc.z10"},
    {"arc.z99", true, "arc.{00"},  // the carry leaves the digits
    {"arc.999", true, "arc.A00"},
    {"setup.exe", true, "setup.z00"},
    {"setup.run", true, "setup.z00"},
    {"setup.SFX", true, "setup.z00"},
    {"arc", true, "arc.z00"},
    {"arc.", true, "arc.z00"},
    {"arc.part1.exe", false, "arc.part2.zub"},
    {"setup.part1.run", false, "setup.part2.zub"},
    {"arc.part09.zub", false, "arc.part10.zub"},
    {"arc.part9.zub", false, "arc.part10.zub"},
    {"arc.part99.zub", false, "arc.part100.zub"},
    {"name1.part3.zub", false, "name1.part4.zub"},
    {"data.part1of3.zub", false, "data.part2of3.zub"},
    {"\\v2\\arc.part1.zub", false, "\\v2\\arc.part2.zub"},
    {"\\v2\\arc.zub", false, "\\v2\\arc.z00"},  // no number in the name: the old style
};

// Each name is copied into a buffer of the full narrow length and bumped in place, so the buffer
// holds the successor afterwards.
TEST(VolumeNamesTest, EachNameIsFollowedByTheNextVolume) {
  for (const NameCase& c : kNames) {
    char buffer[kNarrowMax];
    CopyText(buffer, c.name, sizeof buffer);
    BumpVolumeName(buffer, sizeof buffer, c.oldStyle);
    EXPECT_STREQ(c.next, buffer) << c.name << (c.oldStyle ? " (old style)" : "");
  }
}

// "a.part99999.zub" has 15 characters, so going to part100000 needs a 16th. The checks only ask
// that the terminator stays inside the 16 bytes, whatever text is left.
TEST(VolumeNamesTest, AGrowingNumberNeverOverrunsTheBuffer) {
  char buffer[16];
  CopyText(buffer, "a.part99999.zub", sizeof buffer);  // 15 characters: no room for a 16th
  BumpVolumeName(buffer, sizeof buffer, false);
  EXPECT_EQ('\0', buffer[15]);
  EXPECT_LT(strlen(buffer), sizeof buffer);
}

// Part style puts ".part1" before the last extension, keeps a name that already has a number, and
// does not take the dot in the folder "v.1" as an extension. Old style leaves the name as it is.
TEST(VolumeNamesTest, FirstVolumeGetsAPartNumberOnlyInThatStyle) {
  EXPECT_EQ("out/a.part1.zub", FirstVolumeName("out/a.zub", true));
  EXPECT_EQ("setup.part1.run", FirstVolumeName("setup.run", true));
  EXPECT_EQ("b.part3.zub", FirstVolumeName("b.part3.zub", true));
  EXPECT_EQ("v.1/a.part1", FirstVolumeName("v.1/a", true));
  EXPECT_EQ("setup.run", FirstVolumeName("setup.run", false));
}

// Archives written by zubpak's create in a temporary folder, extracted into
// its "out" folder.
class VolumeTest : public ::testing::Test {
 protected:
  // A fresh running state, empty answers and LogHooks, so the bottom layer's reports reach the
  // front end's log that the tests search. The working folder is saved because Create and Extract
  // change it.
  void SetUp() override {
    ResetSfxState();
    runStatus.runState = Running;
    Answer(HeadlessAnswers{});
    SetRunHooks(&hooks_);
    ResetErrors();
    ASSERT_EQ(0, mkdir(dir_.Sys("src").c_str(), 0755));
    ASSERT_NE(nullptr, getcwd(savedCwd_, sizeof savedCwd_));
  }
  // The working folder goes back first, before the TempDir member is destroyed after TearDown. The
  // rest undoes SetUp in the same order as RunScope does.
  void TearDown() override {
    EXPECT_EQ(0, chdir(savedCwd_));
    SetFrontEnd(nullptr);
    SetRunHooks(nullptr);
    ResetErrors();
    ResetSfxState();
  }
  // Keeps its own copy of the answers and builds a new front end from it. A test that sets
  // nextVolume must keep that string alive until the extraction ends.
  void Answer(const HeadlessAnswers& answers) {
    answers_ = answers;
    front_ = std::make_unique<HeadlessFrontEnd>(answers_);
    SetFrontEnd(front_.get());
  }

  // small.txt, big.bin (split over several volumes) and last.txt, stored, so
  // volume sizes are easy to reason about.
  void MakeSources() {
    // 50,000 bytes from a linear congruential step, keeping each step's top byte. The data is the
    // same on every run and barely compresses, so it spreads over several 16 KB volumes whichever
    // method is asked for.
    big_.resize(50000);
    uint32_t x = 12345;
    for (auto& c : big_) {
      x = x * 1103515245 + 12345;
      c = char(x >> 24);
    }
    ASSERT_TRUE(test::WriteFile(dir_.Sys("src/small.txt"), "small file\n"));
    ASSERT_TRUE(test::WriteFile(dir_.Sys("src/big.bin"), big_));
    ASSERT_TRUE(test::WriteFile(dir_.Sys("src/last.txt"), "the last one\n"));
  }
  // Creates the archive from the sources; the names of the volumes written.
  std::vector<std::string> Create(const std::string& name, const std::string& style, uint64_t size,
                                  const std::string& module = "", const std::string& method = "store") {
    // Runs in the temporary folder so the stored names are "src/...". The volumes are then found
    // by walking FirstVolumeName and NextVolumeName until a name is missing, so the list stops at
    // the first gap.
    EXPECT_EQ(0, chdir(dir_.Sys().c_str()));
    CreateOptions options;
    options.archive = name;
    options.paths = {"src/small.txt", "src/big.bin", "src/last.txt"};
    options.method = method == "lz" ? PackMethod::Lz : PackMethod::Store;
    options.volumeSize = size;
    options.volumeNames = style == "part" ? VolumeNaming::Part : VolumeNaming::Old;
    options.sfxModule = module;
    EXPECT_EQ(0, CreateArchive(options));
    std::vector<std::string> names;
    std::string n = FirstVolumeName(name, style == "part");
    while (test::Exists(dir_.Sys(n))) {
      names.push_back(n);
      n = NextVolumeName(n, style == "part");
    }
    EXPECT_EQ(0, chdir(savedCwd_));
    return names;
  }
  // Extracts into a fresh folder, out1, out2 ...
  int Extract(const std::string& first) {
    // Each call gets its own out1, out2 … folder, so one loop case never sees another case's
    // files. Out() reads from the latest one.
    out_ = "out" + std::to_string(++outCount_);
    EXPECT_EQ(0, mkdir(dir_.Sys(out_).c_str(), 0755));
    EXPECT_EQ(0, chdir(dir_.Sys(out_).c_str()));
    ResetErrors();
    ExtractOptions options;
    options.command = 'X';
    options.fileMasks.Add("*");
    // The archive is named in the program's backslash form.
    options.archiveNames.Add(dir_.Path(first).c_str());
    options.passwords = &sfx.password;
    Extractor x;
    x.Run(options);
    EXPECT_EQ(0, chdir(savedCwd_));
    return GetExitCode();
  }
  std::string Log() const { return std::string(front_->log.Data(), size_t(front_->log.Size())); }
  // Extracted files land under "src/" because the archive keeps the folder the sources had.
  std::string Out(const std::string& rel) const { return dir_.Sys(out_ + "/src/" + rel); }
  void ExpectAllExtracted() {
    EXPECT_EQ("small file\n", test::ReadFile(Out("small.txt")));
    EXPECT_TRUE(test::ReadFile(Out("big.bin")) == big_);
    EXPECT_EQ("the last one\n", test::ReadFile(Out("last.txt")));
  }

  test::TempDir dir_;
  HeadlessAnswers answers_;
  std::unique_ptr<HeadlessFrontEnd> front_;
  test::LogHooks hooks_;
  std::string big_;
  std::string out_;
  int outCount_ = 0;
  char savedCwd_[4096];
};

TEST_F(VolumeTest, FileSplitOverSeveralVolumesExtractsInBothStyles) {
  MakeSources();
  struct Case {
    const char* archive;
    const char* style;
    const char* method;
    std::vector<std::string> expected;
  };
  // 50,000 bytes plus the two small files give four 16 KB volumes. The lz case names no list, so
  // only the count of at least four is checked.
  const Case cases[] = {
      {"a.zub", "part", "store", {"a.part1.zub", "a.part2.zub", "a.part3.zub", "a.part4.zub"}},
      {"b.zub", "old", "store", {"b.zub", "b.z00", "b.z01", "b.z02"}},
      {"c.zub", "part", "lz", {}},  // random data: stored anyway, the same layout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::vector<std::string> names = Create(c.archive, c.style, 16 * 1024, "", c.method);
    if (!c.expected.empty()) {
      EXPECT_EQ(c.expected, names);
    }
    EXPECT_GE(names.size(), 4u);
    for (const auto& n : names) {
      struct stat st;
      ASSERT_EQ(0, stat(dir_.Sys(n).c_str(), &st));
      // No volume may pass the 16 KB volume size.
      EXPECT_LE(st.st_size, 16 * 1024) << n;
    }
    Answer(HeadlessAnswers{});
    EXPECT_EQ(0, Extract(names[0]));
    ExpectAllExtracted();
    // A report from the third volume shows the extraction crossed volumes, and no question was
    // asked because every volume was found by its name.
    EXPECT_NE(std::string::npos, Log().find("Extracting from " + names[2]));
    EXPECT_EQ(0, front_->nextVolumeAsked);
  }
}

TEST_F(VolumeTest, InstallerIsTheFirstVolume) {
  MakeSources();
  // A 20,000-byte module in a 32 KB volume leaves the first volume room for only part of the
  // archive. That volume keeps the installer's name, and the volumes after it take ".zub" or
  // ".z00" names.
  std::string module(20000, 'M');
  ASSERT_TRUE(test::WriteFile(dir_.Sys("module"), module));
  struct Case {
    const char* style;
    std::vector<std::string> firstTwo;
  };
  const Case cases[] = {{"part", {"setup.part1.run", "setup.part2.zub"}}, {"old", {"setup.run", "setup.z00"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    std::vector<std::string> names = Create("setup.run", c.style, 32 * 1024, dir_.Sys("module"));
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(c.firstTwo[0], names[0]);
    EXPECT_EQ(c.firstTwo[1], names[1]);
    EXPECT_EQ(module, test::ReadFile(dir_.Sys(names[0])).substr(0, module.size()));
    // The first volume must be executable (0755).
    EXPECT_EQ(0755, test::ModeOf(dir_.Sys(names[0])) & 0777);
    EXPECT_EQ(0, Extract(names[0]));
    ExpectAllExtracted();
  }
}

// The last volume is moved under an unrelated name. The front end answers the one next-volume
// question with that file's program-form path, so every file still comes out.
TEST_F(VolumeTest, MissingVolumeIsAskedForAndTakenFromAnotherName) {
  MakeSources();
  std::vector<std::string> names = Create("a.zub", "part", 16 * 1024);
  ASSERT_GE(names.size(), 3u);
  std::string last = names.back();
  ASSERT_EQ(0, mkdir(dir_.Sys("moved").c_str(), 0755));
  ASSERT_EQ(0, rename(dir_.Sys(last).c_str(), dir_.Sys("moved/elsewhere.bin").c_str()));
  std::string answer = dir_.Path("moved\\elsewhere.bin");
  HeadlessAnswers answers;
  answers.nextVolume = answer.c_str();
  Answer(answers);
  EXPECT_EQ(0, Extract(names[0]));
  ExpectAllExtracted();
  EXPECT_EQ(1, front_->nextVolumeAsked);
}

// Only the old-style successor "a.part1.z00" of the first name is left, and the later volumes are
// removed. The test therefore checks only that this name was read, not what was extracted.
TEST_F(VolumeTest, OldStyleNameIsTriedBeforeAsking) {
  MakeSources();
  std::vector<std::string> names = Create("a.zub", "part", 16 * 1024);
  ASSERT_GE(names.size(), 2u);
  // a.part2.zub is missing, but the old-style successor of a.part1.zub is there.
  ASSERT_EQ(0, rename(dir_.Sys(names[1]).c_str(), dir_.Sys("a.part1.z00").c_str()));
  for (size_t i = 2; i < names.size(); ++i) unlink(dir_.Sys(names[i]).c_str());
  Extract(names[0]);
  EXPECT_NE(std::string::npos, Log().find("Extracting from a.part1.z00"));
}

// With the second volume gone and empty answers, the question is asked once. big.bin fails and is
// deleted, small.txt stays, and last.txt is never reached, giving exit code 3.
TEST_F(VolumeTest, CancelledQuestionInsideAnEntryFailsItAndKeepsFinishedFiles) {
  MakeSources();
  std::vector<std::string> names = Create("a.zub", "part", 16 * 1024);
  ASSERT_GE(names.size(), 3u);
  ASSERT_EQ(0, unlink(dir_.Sys(names[1]).c_str()));
  EXPECT_EQ(3, Extract(names[0]));  // big.bin fails its CRC check
  EXPECT_NE(std::string::npos, Log().find("The required volume is absent"));
  EXPECT_NE(std::string::npos, Log().find("CRC failed"));
  EXPECT_EQ(1, front_->nextVolumeAsked);
  EXPECT_EQ("small file\n", test::ReadFile(Out("small.txt")));
  EXPECT_FALSE(test::Exists(Out("big.bin")));
  EXPECT_FALSE(test::Exists(Out("last.txt")));
}

TEST_F(VolumeTest, DamagedPartReportsItsPackedDataCrc) {
  MakeSources();
  std::vector<std::string> names = Create("a.zub", "part", 16 * 1024);
  ASSERT_GE(names.size(), 3u);
  // Change one byte of big.bin's data in the second volume.
  std::string second = test::ReadFile(dir_.Sys(names[1]));
  // Stored data lets a 32-byte slice at offset 20,000, past the first volume's 16 KB, be found as
  // plain bytes in the second volume. Flipping its lowest bit breaks big.bin's packed data.
  size_t at = second.find(big_.substr(20000, 32));
  ASSERT_NE(std::string::npos, at);
  second[at] ^= 1;
  ASSERT_TRUE(test::WriteFile(dir_.Sys(names[1]), second));
  EXPECT_EQ(3, Extract(names[0]));
  // The name in the report uses the program's backslash form.
  EXPECT_NE(std::string::npos, Log().find("Packed data CRC failed in src\\big.bin")) << Log();
  EXPECT_FALSE(test::Exists(Out("big.bin")));
  // The damage stays with big.bin, so the file after it is still extracted.
  EXPECT_EQ("the last one\n", test::ReadFile(Out("last.txt")));
}

TEST_F(VolumeTest, VolumeSizeTooSmallForTheModuleIsRefused) {
  MakeSources();
  ASSERT_TRUE(test::WriteFile(dir_.Sys("module"), std::string(20000, 'M')));
  ASSERT_EQ(0, chdir(dir_.Sys().c_str()));
  CreateOptions options;
  options.archive = "s.run";
  options.paths = {"src/small.txt"};
  // A volume size equal to the 20,000-byte module leaves no room for archive data. CreateArchive
  // returns 2 and leaves no volume under either naming style.
  options.volumeSize = 20000;
  options.sfxModule = dir_.Sys("module");
  EXPECT_EQ(2, CreateArchive(options));
  EXPECT_FALSE(test::Exists(dir_.Sys("s.part1.run")));
  EXPECT_FALSE(test::Exists(dir_.Sys("s.run")));
  ASSERT_EQ(0, chdir(savedCwd_));
}

// A volume that begins with a service block right after its main header (no
// entry continues into it): the block is passed over and the entries after it
// are extracted.
TEST_F(VolumeTest, NextVolumeOpeningWithAServiceBlockIsReadOn) {
  // Both volumes are built by hand. The first holds small.txt and ends with an end header flagged
  // for a next volume. The second opens with a service block before last.txt and is named as the
  // part-style successor of the first, so it is found without asking.
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  MainHeaderSpec main;
  main.flags = kMainNewNumbering;
  std::vector<uint8_t> first = BuildArchive(main, {StoredEntry("src/small.txt", bytes("small file\n"))}, false);
  EndHeaderSpec toNext;
  toNext.flags = kEndNextVolume;
  std::vector<uint8_t> end = BuildEndHeader(toNext);
  first.insert(first.end(), end.begin(), end.end());
  std::vector<uint8_t> second = BuildArchive(
      main, {StoredServiceBlock("XYZ", bytes("service data")), StoredEntry("src/last.txt", bytes("the last one\n"))});
  ASSERT_TRUE(test::WriteFile(dir_.Sys("set.part1.zub"), std::string(first.begin(), first.end())));
  ASSERT_TRUE(test::WriteFile(dir_.Sys("set.part2.zub"), std::string(second.begin(), second.end())));
  EXPECT_EQ(0, Extract("set.part1.zub")) << Log();
  EXPECT_EQ("small file\n", test::ReadFile(Out("small.txt")));
  EXPECT_EQ("the last one\n", test::ReadFile(Out("last.txt")));
}

}  // namespace
