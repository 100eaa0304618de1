// Hostile entry names through both programs, as a user meets them: the
// installer run with -s in the destination, and zubpak extract with -C. Both
// go through the same extraction code and must end alike: a name reduced to
// nothing never stands for the destination itself, an emptied Unicode name
// gives way to the narrow one, and a long name is used whole or fails on its
// own, never cut.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"
#include "zubpak/format/memory_archive.h"
#include "zubpak/format/name_encoding.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

MemoryEntry Compact(MemoryEntry e, const std::string& narrow, const std::u16string& wide) {
  e.header.nameField = BuildNameField(NameForm::Compact, narrow, wide);
  e.header.unicodeName = true;
  return e;
}

bool MakeDirs(const std::string& sys) {
  for (size_t slash = sys.find('/', 1); slash != std::string::npos; slash = sys.find('/', slash + 1))
    mkdir(sys.substr(0, slash).c_str(), 0755);
  return mkdir(sys.c_str(), 0755) == 0 || errno == EEXIST;
}

// Runs the archive as an installer (-s, in dest) or through zubpak extract -C dest.
test::RunResult Extract(bool byModule, const test::TempDir& root, const std::string& dest) {
  if (byModule) return test::Run({root.Sys("setup.run"), "-s"}, dest);
  return test::Run({test::BinPath("zubpak"), "extract", root.Sys("setup.run"), "-C", dest}, root.Sys());
}

}  // namespace

TEST(HostileNames, NameReducedToNothingNeverStandsForTheDestination) {
  MemoryEntry wideDots = Compact(FolderEntry("x"), "..", u"..");
  wideDots.header.attributes = 0x41FF;  // a folder, mode 0777
  MemoryEntry emptied = Compact(StoredEntry("x", Bytes("narrow")), "plain.txt", u"..");
  const std::vector<MemoryEntry> entries = {wideDots, emptied, StoredEntry("kept.txt", Bytes("k"))};
  for (bool byModule : {true, false}) {
    SCOPED_TRACE(byModule ? "installer -s" : "zubpak extract -C");
    test::TempDir root;
    const std::string dest = root.Sys("dest");
    ASSERT_EQ(0, mkdir(dest.c_str(), 0700));
    ASSERT_TRUE(test::WriteInstaller(root.Sys("setup.run"), BuildArchive({}, entries)));
    test::RunResult r = Extract(byModule, root, dest);
    EXPECT_EQ(0, r.exitCode) << test::Describe(r);
    struct stat st;
    ASSERT_EQ(0, stat(dest.c_str(), &st));
    EXPECT_EQ(0700, int(st.st_mode & 07777));  // not made world-writable
    EXPECT_EQ("narrow", test::ReadFile(dest + "/plain.txt"));
    EXPECT_EQ("k", test::ReadFile(dest + "/kept.txt"));
  }
}

TEST(HostileNames, LongNamesAreKeptWholeOrFailOnTheirOwn) {
  std::string longName;  // 1,219 bytes in ten folders and a file
  for (int i = 0; i < 10; ++i) longName += std::string(110, char('a' + i)) + "/";
  longName += std::string(109, 'z');
  std::string tooLong;   // longer than any name field is read
  while (tooLong.size() < 5000) tooLong += std::string(200, 'q') + "/";
  tooLong += "f";
  std::u16string wide;   // 968 UTF-16 units, after a destination of over 1,000
  std::string wideUtf8;
  for (int i = 0; i < 8; ++i) {
    wide += std::u16string(120, u'\u00E9') + u"\\";
    for (int k = 0; k < 120; ++k) wideUtf8 += "\xC3\xA9";
    wideUtf8 += "/";
  }
  wide += u"w";
  wideUtf8 += "w";
  MemoryEntry wideEntry = StoredEntry("x", Bytes("wide"));
  wideEntry.header.nameField = BuildNameField(NameForm::Utf8, "", wide);
  wideEntry.header.unicodeName = true;
  const std::vector<MemoryEntry> entries = {StoredEntry(longName, Bytes("long")), StoredEntry(tooLong, Bytes("x")),
                                            wideEntry, StoredEntry("after.txt", Bytes("after"))};
  for (bool byModule : {true, false}) {
    SCOPED_TRACE(byModule ? "installer -s" : "zubpak extract -C");
    test::TempDir root;
    std::string dest = root.Sys("dest");
    for (int i = 0; i < 9; ++i) dest += "/" + std::string(110, char('A' + i));
    ASSERT_TRUE(MakeDirs(dest));
    ASSERT_TRUE(test::WriteInstaller(root.Sys("setup.run"), BuildArchive({}, entries)));
    test::RunResult r = Extract(byModule, root, dest);
    EXPECT_EQ(9, r.exitCode) << test::Describe(r);
    EXPECT_EQ("long", test::ReadFile(dest + "/" + longName));
    EXPECT_EQ("wide", test::ReadFile(dest + "/" + wideUtf8));
    EXPECT_EQ("after", test::ReadFile(dest + "/after.txt"));
    EXPECT_NE(std::string::npos, (r.out + r.err).find("Cannot create " + std::string(200, 'q')))
        << test::Describe(r);
    EXPECT_FALSE(test::Exists(dest + "/" + std::string(200, 'q')));  // nothing under the cut name
  }
}
