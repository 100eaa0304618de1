// The archive container: the signature search, the main block, every block kind
// and its checks. Each case builds a valid archive in memory with the writer,
// breaks one field, and expects the exact log line, exit code and walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "platform/error.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "ui/log.h"
#include "ui/run_status.h"
#include "ui/texts.h"
#include "zubpak/format/memory_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives ArchiveReader over archives assembled in memory from the writer's builders. Cat and Text
// produce the byte vectors, Put writes them to a temporary file, and OpenArchive opens it, or
// file.Open followed by Locate. Each case checks three results together: the text logged by the
// headless front end, the exit code from GetExitCode, and the reader's position fields
// (signatureOffset, blockStart, nextBlock, file.Tell). The walk pairs ReadBlock, which fills
// entry, service or endBlock and currentKind, with SeekNextBlock, which moves to nextBlock. The
// log and exit code persist across loop iterations, so each case calls ClearLog and ResetErrors
// first.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

class ArchiveReaderTest : public ::testing::Test {
 protected:
  // Writes the bytes to a file in the temporary folder; its name in the program's form.
  std::string Put(const Bytes& bytes, const char* name = "a.zub") {
    // The file is written through the host path from Sys, but the caller gets Path, the form
    // OpenArchive takes. EXPECT rather than ASSERT lets the returned path come back even if the
    // write fails.
    EXPECT_TRUE(test::WriteFile(dir_.Sys(name), std::string(bytes.begin(), bytes.end())));
    return dir_.Path(name);
  }
  // Copies the log buffer by its explicit size, so comparisons cover the exact bytes, including
  // each trailing newline.
  std::string Log() const { return std::string(front_.log.Data(), size_t(front_.log.Size())); }
  void ClearLog() { front_.log.Clear(); }

  // Opens marker, main block, a valid leading entry and the blocks under test,
  // and reads past the leading entry. The comment pre-scan stops at that entry,
  // so the blocks under test are read (and reported) by the test alone.
  void OpenBehindLeader(ArchiveReader& r, const Bytes& blocks) {
    // A stored entry named first with one data byte; its header and data sit ahead of the blocks
    // under test.
    Bytes lead = Cat({BuildEntryHeader(StoredEntry("first", Text("1")).header), Text("1")});
    // ASSERT in a void helper returns only from the helper, so a failure here is recorded but the
    // calling test still runs on.
    ASSERT_TRUE(r.OpenArchive(Put(Cat({MarkerBytes(), BuildMainHeader({}), lead, blocks})).c_str(), nullptr));
    ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
    ASSERT_STREQ("first", r.entry.name);
    r.SeekNextBlock();
    // An empty log at this point proves that any line checked later comes from the blocks under
    // test.
    ASSERT_EQ("", Log());
  }

  test::TempDir dir_;
  HeadlessFrontEnd front_{HeadlessAnswers{}};
  test::LogHooks hooks_;
  // RunScope takes the front end and hooks by pointer, so it is declared after them; members are
  // constructed in declaration order.
  test::RunScope run_{&front_, &hooks_};
};

// An archive of one stored file, "a.txt" holding "hello".
Bytes OneFileArchive() { return BuildArchive(MainHeaderSpec{}, {StoredEntry("a.txt", Text("hello"))}); }

// ---------------------------------------------------------------------------
// Finding the archive

TEST_F(ArchiveReaderTest, SignatureSearchTakesTheFirstMarkerWithinTheWindow) {
  const Bytes marker = MarkerBytes();
  // The marker minus its last byte, which must not be matched.
  const Bytes cutMarker(marker.begin(), marker.end() - 1);
  const struct {
    const char* label;
    Bytes module;
    int64_t offset;  // -1: not found
  } kCases[] = {
      {"archive at the start", {}, 0},
      {"after a module", Bytes(1000, 0xCC), 1000},
      {"a cut marker in the module is passed over",
       Cat({Bytes(100, 0xCC), cutMarker, Bytes(194, 0xCC)}), 300},
      {"the last place the search reads", Bytes(524272, 0xCC), 524272},
      {"beyond the search window", Bytes(524279, 0xCC), -1},
      // The search starts after the first 7 bytes, which are not the marker.
      {"marker overlapping the first 7 bytes", Bytes(3, 0xCC), -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    ResetErrors();
    std::string path = Put(Cat({c.module, OneFileArchive()}));
    ArchiveReader r;
    bool opened = r.OpenArchive(path.c_str(), nullptr);
    // A failed search leaves the exit code at 0; it shows only in the return value and the log
    // line.
    EXPECT_EQ(0, GetExitCode());
    if (c.offset < 0) {
      EXPECT_FALSE(opened);
      EXPECT_FALSE(r.file.IsOpen());
      EXPECT_EQ("E The archive is either in unknown format or damaged\n", Log());
      continue;
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ("", Log());
    // For the cut-marker case the archive starts at 100 + 6 + 194 = 300, so the partial marker
    // before it is skipped.
    EXPECT_EQ(uint32_t(c.offset), r.signatureOffset);
    // Afterwards the position is the first block after the main block, and the
    // walk begins there.
    EXPECT_EQ(c.offset + 7, r.blockStart);
    // Seven marker bytes and thirteen main-header bytes: for the archive at 1000, blockStart is
    // 1007 and nextBlock is 1020.
    EXPECT_EQ(c.offset + 20, r.nextBlock);
    EXPECT_EQ(c.offset + 20, r.file.Tell());
    // The first block returned is the entry; the main header is never handed out as a block.
    EXPECT_EQ(BlockRead::Ok, r.ReadBlock());
    EXPECT_EQ(kEntryKind, r.currentKind);
    EXPECT_STREQ("a.txt", r.entry.name);
  }
}

TEST_F(ArchiveReaderTest, FirstOfTwoArchivesWinsAndFilesShorterThanAMarkerFail) {
  Bytes second = BuildArchive(MainHeaderSpec{}, {StoredEntry("second.txt", Text("2"))});
  // Fifty filler bytes, then two complete archives back to back; the search stops at the first
  // marker, at offset 50.
  std::string path = Put(Cat({Bytes(50, 0xCC), OneFileArchive(), second}));
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive(path.c_str(), nullptr));
  EXPECT_EQ(50u, r.signatureOffset);
  ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_STREQ("a.txt", r.entry.name);

  // An empty file and a six-byte file are both shorter than the seven-byte marker, and each fails
  // with the same single log line.
  for (const Bytes& tiny : {Bytes{}, Text("Zub!\x1A\x07")}) {
    ClearLog();
    ArchiveReader t;
    EXPECT_FALSE(t.OpenArchive(Put(tiny, "tiny.zub").c_str(), nullptr));
    EXPECT_EQ("E The archive is either in unknown format or damaged\n", Log());
  }
}

TEST_F(ArchiveReaderTest, MainHeaderCrcMismatchFailsTheOpenButNotATolerantLocate) {
  MainHeaderSpec main;
  main.breakCrc = true;
  std::string path = Put(BuildArchive(main, {StoredEntry("a.txt", Text("hello"))}));
  {
    ArchiveReader r;
    // A bad main-header CRC gives two log lines, the specific one and then the general one, closes
    // the file and leaves the exit code at 0.
    EXPECT_FALSE(r.OpenArchive(path.c_str(), nullptr));
    EXPECT_FALSE(r.file.IsOpen());
    EXPECT_EQ("E The archive header is corrupt\nE The archive is either in unknown format or damaged\n",
              Log());
    EXPECT_EQ(0, GetExitCode());
  }
  ClearLog();
  ArchiveReader r;
  // Locate needs a file that is already open. With true it logs the corrupt header but still
  // succeeds, and the walk reaches a.txt.
  ASSERT_TRUE(r.file.Open(path.c_str(), nullptr));
  EXPECT_TRUE(r.Locate(true));
  EXPECT_EQ("E The archive header is corrupt\n", Log());
  EXPECT_EQ(0, GetExitCode());
  ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_STREQ("a.txt", r.entry.name);
}

TEST_F(ArchiveReaderTest, EncryptionVersionAbove36FailsWithExitCode1AndNoMessage) {
  const struct {
    uint16_t flags;
    uint8_t version;
    bool located;
  } kCases[] = {
      {kMainEncryptVersion, 36, true},
      {kMainEncryptVersion, 29, true},
      {kMainEncryptVersion, 37, false},
      {kMainEncryptVersion, 255, false},
      {0, 37, true},  // without the flag the byte is not there
  };
  // The version byte is read only when kMainEncryptVersion is set. Values up to 36 pass; 37 and
  // above make Locate return false and set exit code 1, with nothing logged.
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " version " << int(c.version));
    ClearLog();
    ResetErrors();
    MainHeaderSpec main;
    main.flags = c.flags;
    main.encryptVersion = c.version;
    ArchiveReader r;
    ASSERT_TRUE(r.file.Open(Put(BuildArchive(main, {})).c_str(), nullptr));
    EXPECT_EQ(c.located, r.Locate(false));
    EXPECT_EQ(c.located ? 0 : 1, GetExitCode());
    EXPECT_EQ("", Log());
    // Without the flag the field stays 0, even though the spec carries 37.
    EXPECT_EQ(c.flags ? c.version : 0, r.mainBlock.encryptVersion);
  }
}

TEST_F(ArchiveReaderTest, MainFlagsAndTheOldCommentInsideTheMainHeader) {
  MainHeaderSpec main;
  main.flags = kMainSolid | kMainNewNumbering | kMainOldComment;
  main.trailing = Text("an old comment that the header size skips");
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive(Put(BuildArchive(main, {StoredEntry("a.txt", Text("x"))})).c_str(), nullptr));
  EXPECT_EQ("", Log());
  EXPECT_TRUE(r.solid);
  EXPECT_TRUE(r.newNumbering);
  EXPECT_TRUE(r.hasComment);
  EXPECT_FALSE(r.headersEncrypted);
  // nextBlock is blockStart plus the whole built header, so the comment bytes counted in the
  // header size are skipped rather than read as a block.
  EXPECT_EQ(r.blockStart + int64_t(BuildMainHeader(main).size()), r.nextBlock);
  ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_STREQ("a.txt", r.entry.name);
}

TEST_F(ArchiveReaderTest, CommentPreScanLooksAtServiceBlocksRightAfterTheMainBlock) {
  // A CMT service block whose header CRC is spoiled.
  MemoryEntry brokenCmt = StoredServiceBlock("CMT", Text("text"));
  brokenCmt.header.breakCrc = true;
  const struct {
    const char* label;
    std::vector<MemoryEntry> blocks;
    bool hasComment;
    const char* log;
  } kCases[] = {
      {"CMT first", {StoredServiceBlock("CMT", Text("text")), StoredEntry("a", Text("1"))}, true, ""},
      {"CMT after another service block",
       {StoredServiceBlock("ACL", Text("acl")), StoredServiceBlock("CMT", Text("t"))}, true, ""},
      {"CMT after an entry", {StoredEntry("a", Text("1")), StoredServiceBlock("CMT", Text("t"))}, false, ""},
      {"names are case-sensitive", {StoredServiceBlock("cmt", Text("t"))}, false, ""},
      {"a broken CMT is renamed", {brokenCmt}, false, "E The file \"CMT- ???\" header is corrupt\n"},
  };
  // hasComment is set only for an exact CMT name among service blocks before the first entry. The
  // pre-scan stops at an entry, so a CMT placed after one leaves it false.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    ArchiveReader r;
    ASSERT_TRUE(r.OpenArchive(Put(BuildArchive(MainHeaderSpec{}, c.blocks)).c_str(), nullptr));
    EXPECT_EQ(c.hasComment, r.hasComment);
    EXPECT_EQ(c.log, Log());
    // The walk starts again at the first block after the main block.
    EXPECT_EQ(20, r.file.Tell());
    EXPECT_EQ(7, r.blockStart);
    EXPECT_EQ(20, r.nextBlock);
    ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
    // After the first ReadBlock, blockStart moves to 20, where the first block begins.
    EXPECT_EQ(20, r.blockStart);
  }
}

TEST_F(ArchiveReaderTest, EncryptedHeadersWithoutAPasswordEndTheRunWithUserBreak) {
  MainHeaderSpec main;
  main.flags = kMainHeadersEncrypted;
  // The third argument false leaves out the end block; the 64 bytes of 0x55 are what the pre-scan
  // reads as the first encrypted block. EXPECT_EXIT runs the open in a child process because exit
  // code 255 ends that process.
  std::string path = Put(Cat({BuildArchive(main, {}, false), Bytes(64, 0x55)}));
  // The pre-scan reads the first encrypted block; the password prompt is cancelled.
  EXPECT_EXIT(
      {
        ArchiveReader r;
        r.OpenArchive(path.c_str(), nullptr);
      },
      testing::ExitedWithCode(255), "");
}

// ---------------------------------------------------------------------------
// Entry headers

TEST_F(ArchiveReaderTest, EntryFieldsAndTheDerivedValues) {
  using Tweak = void (*)(EntryHeaderSpec&);
  const struct {
    const char* label;
    Tweak tweak;
    int64_t packed, unpacked;
    uint32_t attributes;
    bool directory;
  } kCases[] = {
      {"plain", [](EntryHeaderSpec&) {}, 5, 5, 0x20, false},
      {"64-bit sizes", [](EntryHeaderSpec& s) { s.packedSize = 0x100000005, s.unpackedSize = 0x200000000; },
       0x100000005, 0x200000000, 0x20, false},
      {"unknown size without the high halves", [](EntryHeaderSpec& s) { s.unknownUnpackedSize = true; }, 5,
       0x7FFFFFFF00000000, 0x20, false},
      {"unknown size with the high halves",
       [](EntryHeaderSpec& s) { s.unknownUnpackedSize = true, s.force64 = true; }, 5, 0x7FFFFFFF00000000,
       0x20, false},
      {"host 6 file", [](EntryHeaderSpec& s) { s.hostSystem = 6, s.attributes = 0x1234; }, 5, 5, 0x20, false},
      {"host 9 folder",
       [](EntryHeaderSpec& s) { s.hostSystem = 9, s.attributes = 0x1234, s.flags |= kEntryDirectoryMask; },
       5, 5, 0x10, true},
      {"version 15 with the folder attribute is a folder",
       [](EntryHeaderSpec& s) { s.minVersion = 15, s.attributes = 0x10; }, 5, 5, 0x10, true},
      {"version 20 with the folder attribute is not",
       [](EntryHeaderSpec& s) { s.minVersion = 20, s.attributes = 0x10; }, 5, 5, 0x10, false},
      {"two of the three folder bits", [](EntryHeaderSpec& s) { s.flags |= 0x00C0; }, 5, 5, 0x20, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    EntryHeaderSpec h;
    h.nameField = Text("a.txt");
    h.packedSize = 5;
    h.unpackedSize = 5;
    h.hostSystem = 0;
    h.dataCrc = 0xCAFEF00D;
    h.dosTime = 0x5A2E6B35;
    h.minVersion = 29;
    h.method = 0x33;
    h.attributes = 0x20;
    // Every case starts from the same base spec and changes only what its tweak sets.
    c.tweak(h);
    Bytes header = BuildEntryHeader(h);
    ArchiveReader r;
    ASSERT_TRUE(r.OpenArchive(Put(Cat({MarkerBytes(), BuildMainHeader({}), header, Text("hello")})).c_str(),
                              nullptr));
    ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
    // headerBytes covers the whole header as built.
    ASSERT_EQ(int(header.size()), r.headerBytes);
    EXPECT_EQ("", Log());
    EXPECT_FALSE(r.brokenHeader);
    const EntryBlock& e = r.entry;
    // With 64-bit sizes, 0x100000005 splits into packedSizeLow 5 and packedSizeHigh 1.
    EXPECT_EQ(c.packed, e.packedSize);
    // An unknown unpacked size reads as 0x7FFFFFFF00000000 whether or not the high halves are
    // written.
    EXPECT_EQ(c.unpacked, e.unpackedSize);
    EXPECT_EQ(uint32_t(c.packed), e.packedSizeLow);
    EXPECT_EQ(uint32_t(uint64_t(c.packed) >> 32), e.packedSizeHigh);
    // For hosts 6 and 9, attributes 0x1234 are replaced: 0x20 for a file, 0x10 for a folder.
    EXPECT_EQ(c.attributes, e.attributes);
    // Directory bits count only when all three of kEntryDirectoryMask are set; 0x00C0 has two.
    // Minimum version 15 with attribute 0x10 is also a folder, but version 20 is not.
    EXPECT_EQ(c.directory, e.IsDirectory());
    EXPECT_EQ(0xCAFEF00Du, e.dataCrc);
    EXPECT_EQ(0x5A2E6B35u, e.dosTime);
    EXPECT_EQ(0x33, e.method);
    EXPECT_STREQ("a.txt", e.name);
    // A plain name field yields no wide name.
    EXPECT_EQ(0, e.wideName[0]);
    // The next block follows the header and the packed data; the flag 0x8000
    // that entries carry adds nothing.
    EXPECT_NE(0, e.flags & kLongBlock);
    EXPECT_EQ(20, r.blockStart);
    // In the plain case this is 20 + header size + 5 packed bytes.
    EXPECT_EQ(20 + int64_t(header.size()) + c.packed, r.nextBlock);
  }
}

TEST_F(ArchiveReaderTest, SaltAndExtendedTimes) {
  const uint32_t kDos = 0x5A2E6B35;  // 2025-01-14 13:25:42
  const uint32_t kOtherDos = 0x4A21A000;  // 2017-01-01 20:00:00
  EntryHeaderSpec h = StoredEntry("a.txt", Text("x")).header;
  h.dosTime = kDos;
  h.hasSalt = true;
  for (int i = 0; i < 8; ++i) h.salt[i] = uint8_t(0xA0 + i);
  // As the expected stamps below show, each time reads as present, DOS time, extra-second flag,
  // sub-second value and stored byte count. A DOS time of 0 for modified keeps the header's
  // dosTime.
  h.times[kModifiedTime] = {true, 0, true, 1234567, 3};
  h.times[kCreatedTime] = {true, kOtherDos, false, 0x123456, 1};  // only the top byte is stored
  // 0x3400 fits in the two stored bytes, so it comes back whole.
  h.times[kArchivedTime] = {true, kDos, true, 0x3400, 2};
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive(Put(BuildArchive({}, {{h, Text("x")}})).c_str(), nullptr));
  ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_FALSE(r.brokenHeader);
  const EntryBlock& e = r.entry;
  // All eight salt bytes are copied into the record.
  EXPECT_EQ(0, memcmp(h.salt, e.salt, 8));

  const struct {
    const char* label;
    const FileStamp& stamp;
    int year, second, subSecond;
  } kStamps[] = {
      {"modified keeps the header's time, plus one second", e.modified, 2025, 43, 1234567},
      {"created from its own DOS time, top byte only", e.created, 2017, 0, 0x120000},
      {"accessed absent", e.accessed, 0, 0, 0},
      {"archived with two bytes", e.archived, 2025, 43, 0x3400},
  };
  // A year of 0 marks an unset stamp, and its other fields are not checked.
  for (const auto& s : kStamps) {
    SCOPED_TRACE(s.label);
    EXPECT_EQ(s.year, s.stamp.year);
    if (s.year == 0) continue;
    EXPECT_EQ(s.second, s.stamp.second);
    EXPECT_EQ(s.subSecond, s.stamp.subSecond);
  }
  // Day, hour and minute of modified come from the header's dosTime; created takes its hour from
  // its own DOS time.
  EXPECT_EQ(14, e.modified.day);
  EXPECT_EQ(13, e.modified.hour);
  EXPECT_EQ(25, e.modified.minute);
  EXPECT_EQ(20, e.created.hour);
}

TEST_F(ArchiveReaderTest, StampsOtherThanModifiedAreClearedForEveryHeader) {
  EntryHeaderSpec first = StoredEntry("a", Text("1")).header;
  first.times[kCreatedTime] = {true, 0x4A21A000, false, 0, 0};
  first.times[kAccessedTime] = {true, 0x4A21A000, false, 0, 0};
  MemoryEntry second = StoredEntry("b", Text("2"));
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive(Put(BuildArchive({}, {{first, Text("1")}, second})).c_str(), nullptr));
  ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_TRUE(r.entry.created.IsSet());
  EXPECT_TRUE(r.entry.accessed.IsSet());
  // The second entry carries only a modified time. If ReadBlock did not clear stamps, created and
  // accessed would still hold the first entry's values.
  r.SeekNextBlock();
  ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_STREQ("b", r.entry.name);
  EXPECT_FALSE(r.entry.created.IsSet());
  EXPECT_FALSE(r.entry.accessed.IsSet());
  EXPECT_FALSE(r.entry.archived.IsSet());
  EXPECT_TRUE(r.entry.modified.IsSet());
}

TEST_F(ArchiveReaderTest, BrokenEntryHeaderIsReportedWithItsShownNameAndStillReturned) {
  MemoryEntry e = StoredEntry("x", Text("hello"));
  e.header.nameField = Text("caf\x82.txt");  // CP437 e-acute, as stored
  e.header.breakCrc = true;
  ArchiveReader r;
  OpenBehindLeader(r, Cat({BuildEntryHeader(e.header), e.packed, BuildEndHeader({})}));
  EXPECT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_EQ(kEntryKind, r.currentKind);
  EXPECT_TRUE(r.brokenHeader);
  // A CRC mismatch sets exit code 1, but ReadBlock still returns Ok with the entry filled in.
  EXPECT_EQ(1, GetExitCode());
  // The log shows the name converted for display: stored byte 0x82 appears as C3 A9.
  EXPECT_EQ("E The file \"caf\xC3\xA9.txt\" header is corrupt\n", Log());
  EXPECT_STREQ("caf\x82.txt", r.entry.name);  // the record keeps the stored form
  // The walk goes on.
  r.SeekNextBlock();
  EXPECT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_EQ(kEndKind, r.currentKind);
  EXPECT_TRUE(r.brokenHeader);  // never cleared
}

TEST_F(ArchiveReaderTest, PartialCrcLeavesTrailingHeaderBytesUnchecked) {
  const struct {
    const char* label;
    bool partial;
    int flip;  // the byte flipped after sealing: -1 the last trailing byte, 0 none
    bool broken;
  } kCases[] = {
      {"partial, trailing byte flipped", true, -1, false},
      {"full, trailing byte flipped", false, -1, true},
      {"partial, data CRC byte flipped", true, 16, true},
      {"nothing flipped", false, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    ResetErrors();
    EntryHeaderSpec h = StoredEntry("a.txt", {}).header;
    // With kEntryPartialCrc the check stops before the trailing bytes; without it, the whole
    // header is covered.
    if (c.partial) h.flags |= kEntryPartialCrc;
    h.trailing = {1, 2, 3};
    Bytes header = BuildEntryHeader(h);
    // Offset 16 lies in the data CRC field, which the partial check still covers.
    if (c.flip != 0) header[c.flip < 0 ? header.size() - 1 : size_t(c.flip)] ^= 0x40;
    ArchiveReader r;
    OpenBehindLeader(r, header);
    // Where the header under test begins.
    int64_t start = r.file.Tell();
    EXPECT_EQ(BlockRead::Ok, r.ReadBlock());
    EXPECT_EQ(c.broken, r.brokenHeader);
    EXPECT_EQ(c.broken ? 1 : 0, GetExitCode());
    EXPECT_EQ(c.broken ? "E The file \"a.txt\" header is corrupt\n" : "", Log());
    // The trailing bytes are inside the header: the next block follows them.
    EXPECT_EQ(start + int64_t(header.size()), r.nextBlock);
  }
}

TEST_F(ArchiveReaderTest, AnyFlippedByteOfAnEntryHeaderIsCaught) {
  EntryHeaderSpec h = StoredEntry("dir/file.txt", Text("data")).header;
  h.hasSalt = true;
  h.times[kModifiedTime] = {true, 0, true, 77, 1};
  const Bytes header = BuildEntryHeader(h);
  // Offset 2 (the kind) makes it another kind of block; every other byte from
  // the flags on is covered by the check.
  for (size_t at = 3; at < header.size(); ++at) {
    SCOPED_TRACE(testing::Message() << "offset " << at);
    ClearLog();
    ResetErrors();
    Bytes broken = header;
    // XOR with 0xFF changes every bit of the byte.
    broken[at] ^= 0xFF;
    ArchiveReader r;
    ASSERT_TRUE(r.OpenArchive(Put(Cat({MarkerBytes(), BuildMainHeader({}), broken, Text("data")})).c_str(),
                              nullptr));
    // The result is left unchecked because it can differ with the byte flipped. Only the broken
    // flag, a nonzero exit code and the log line matter.
    r.ReadBlock();
    EXPECT_TRUE(r.brokenHeader);
    EXPECT_NE(0, GetExitCode());
    EXPECT_NE(std::string::npos, Log().find("header is corrupt"));
  }
}

TEST_F(ArchiveReaderTest, HeaderSizesBelow7StopTheWalk) {
  for (uint16_t size : {0, 1, 6}) {
    SCOPED_TRACE(size);
    ClearLog();
    ResetErrors();
    // A seven-byte prefix: two CRC bytes, the kind byte, flags 0x8000 stored low byte first, then
    // the header size low byte first.
    Bytes prefix = {0, 0, 0x74, 0x00, 0x80, uint8_t(size), 0};
    // The CRC is made correct, so the failure comes from the size alone.
    StoreHeaderCrc(&prefix, prefix.size());
    ArchiveReader r;
    OpenBehindLeader(r, Cat({prefix, BuildEndHeader({})}));
    EXPECT_NE(BlockRead::Ok, r.ReadBlock());
    EXPECT_TRUE(r.brokenHeader);
    EXPECT_EQ(3, GetExitCode());
    EXPECT_EQ("E The file \"???\" header is corrupt\n", Log());
  }
}

TEST_F(ArchiveReaderTest, PackedSizeThatPointsBackwardsStopsTheWalk) {
  // 2^64 - 100 added to the block's start wraps to a place before it.
  EntryHeaderSpec h = StoredEntry("a.txt", {}).header;
  h.packedSize = 0xFFFFFFFFFFFFFF9Cull;
  ArchiveReader r;
  OpenBehindLeader(r, BuildEntryHeader(h));
  // A wrapped position is fatal like a short header: exit code 3, and the walk stops.
  EXPECT_NE(BlockRead::Ok, r.ReadBlock());
  EXPECT_TRUE(r.brokenHeader);
  EXPECT_EQ(3, GetExitCode());
  EXPECT_EQ("E The file \"???\" header is corrupt\n", Log());
}

TEST_F(ArchiveReaderTest, PackedSizeFarPastAnyFileEndsTheBlocksWithoutAFatalError) {
  // 2^62 bytes of data: more than a file system allows, so the next block lies
  // past any end of file. The walk ends there as at any end of the file.
  EntryHeaderSpec h = StoredEntry("a.txt", {}).header;
  h.packedSize = uint64_t(1) << 62;
  ArchiveReader r;
  OpenBehindLeader(r, BuildEntryHeader(h));
  ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  r.SeekNextBlock();
  // Reading at the far position finds no data. This is logged as an unexpected end with exit code
  // 1, not the fatal 3 of a backwards size.
  EXPECT_NE(BlockRead::Ok, r.ReadBlock());
  EXPECT_EQ(1, GetExitCode());
  EXPECT_EQ("E Unexpected end of archive\n", Log());
}

TEST_F(ArchiveReaderTest, AnUnreadableFirstBlockIsNoArchive) {
  // A header size below 7 right after the marker leaves no block to go on from.
  Bytes main = BuildMainHeader({});
  // Bytes 5 and 6 hold the header size, low byte first; 3 is below the seven-byte minimum.
  main[5] = 3;
  main[6] = 0;
  ArchiveReader r;
  EXPECT_FALSE(r.OpenArchive(Put(Cat({MarkerBytes(), main})).c_str(), nullptr));
  // A failed open also closes the file.
  EXPECT_FALSE(r.file.IsOpen());
  EXPECT_EQ("E The file \"???\" header is corrupt\n"
            "E The archive is either in unknown format or damaged\n",
            Log());
}

TEST_F(ArchiveReaderTest, AClosedArchiveHasNoMoreBlocks) {
  ArchiveReader r;
  OpenBehindLeader(r, {});
  r.file.Close();
  // Once the file is closed, reading just stops, with no error code set.
  EXPECT_NE(BlockRead::Ok, r.ReadBlock());
  EXPECT_EQ(0, GetExitCode());
}

TEST_F(ArchiveReaderTest, HostileHeadersAreReadWithinTheirBuffers) {
  EntryHeaderSpec small = StoredEntry("a.txt", Text("x")).header;
  small.overrideHeaderSize = 12;  // smaller than the fields of an entry
  EntryHeaderSpec longName = StoredEntry("a.txt", Text("x")).header;
  longName.nameField = Bytes(4000, 'n');
  longName.overrideHeaderSize = 40;  // the name field reaches far past the header
  const struct {
    const char* label;
    Bytes blocks;
  } kCases[] = {
      {"header smaller than its fields", Cat({BuildEntryHeader(small), Text("x")})},
      {"name length beyond the header", BuildEntryHeader(longName)},
      {"prefix cut by the end of the file", Bytes{0x12, 0x34, 0x74}},
      {"header size beyond the end of the file", [] {
         Bytes b = BuildEntryHeader(StoredEntry("a.txt", {}).header);
         // Byte 6 is the high byte of the header size; 0x7F makes it at least 32512, far past the
         // end of the file.
         b[6] = 0x7F;
         return b;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    ResetErrors();
    ArchiveReader r;
    OpenBehindLeader(r, c.blocks);
    BlockRead read = r.ReadBlock();
    // Either outcome is accepted. The name must stay shorter than kNarrowMax, which shows it was
    // ended inside its buffer.
    EXPECT_TRUE(read != BlockRead::Ok || r.brokenHeader);
    EXPECT_NE(0, GetExitCode());
    EXPECT_LT(strlen(r.entry.name), size_t(kNarrowMax));
  }
}

TEST_F(ArchiveReaderTest, EndOfTheBlocks) {
  MemoryEntry cut = StoredEntry("a.txt", Text("0123456789"));
  // The header claims 100 packed bytes, but the archive holds only 10.
  cut.header.packedSize = 100;  // only 10 bytes follow
  const struct {
    const char* label;
    Bytes archive;
    const char* log;
    int exitCode;
  } kCases[] = {
      {"no end block, data complete", BuildArchive({}, {StoredEntry("a.txt", Text("hello"))}, false), "", 0},
      {"packed data cut short", BuildArchive({}, {cut}, false), "E Unexpected end of archive\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    ResetErrors();
    ArchiveReader r;
    ASSERT_TRUE(r.OpenArchive(Put(c.archive).c_str(), nullptr));
    ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
    r.SeekNextBlock();
    // With no end block the walk stops at the file end: silently with exit 0 when the data is
    // complete, with a log line and exit 1 when it is cut short.
    EXPECT_NE(BlockRead::Ok, r.ReadBlock());
    EXPECT_EQ(c.log, Log());
    EXPECT_EQ(c.exitCode, GetExitCode());
    EXPECT_FALSE(r.brokenHeader);
  }
}

// ---------------------------------------------------------------------------
// Other kinds of block

TEST_F(ArchiveReaderTest, BlocksOfOtherKindsAreSkippedByTheirSizes) {
  const struct {
    const char* label;
    Bytes block;
    int64_t extra;  // bytes after the header that belong to the block
  } kCases[] = {
      {"unknown kind", BuildRawBlock(0x76, 0, Text("body")), 0},
      {"unknown kind with an extra size", BuildRawBlock(0x76, 0, Text("body"), 1000), 1000},
      // The old comment block is read for 6 bytes whatever its size says.
      {"old comment block", BuildRawBlock(0x75, 0, Text("0123456789abcdef")), 0},
      {"end block with its fields", BuildEndHeader({0, 0x11223344u, uint16_t(7), {}, false}), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ClearLog();
    ArchiveReader r;
    // The 0xEE filler after the header fills the extra size the block declares.
    Bytes file = Cat({MarkerBytes(), BuildMainHeader({}), c.block, Bytes(size_t(c.extra), 0xEE),
                      BuildEntryHeader(StoredEntry("after.txt", Text("z")).header), Text("z")});
    ASSERT_TRUE(r.OpenArchive(Put(file).c_str(), nullptr));
    EXPECT_EQ(BlockRead::Ok, r.ReadBlock());
    EXPECT_EQ(c.block[2], r.currentKind);
    // For the extra-size case this is 20 + block size + 1000.
    EXPECT_EQ(20 + int64_t(c.block.size()) + c.extra, r.nextBlock);
    if (c.block[2] == kEndKind) {
      EXPECT_EQ(0x11223344u, r.endBlock.dataCrc);
      EXPECT_EQ(7, r.endBlock.volumeNumber);
    }
    // A correct skip lands exactly on after.txt.
    r.SeekNextBlock();
    ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
    EXPECT_STREQ("after.txt", r.entry.name);
    EXPECT_EQ("", Log());
    EXPECT_FALSE(r.brokenHeader);
  }
}

TEST_F(ArchiveReaderTest, ServiceBlocksCarryTheirDataAndAreFoundByExactName) {
  MemoryEntry acl = StoredServiceBlock("ACL", Text("packed"));
  // Service data stored inside the header, alongside a salt.
  acl.header.serviceData = Text("inline");
  acl.header.hasSalt = true;
  ArchiveReader r;
  ASSERT_TRUE(r.OpenArchive(
      Put(BuildArchive({}, {StoredEntry("a", Text("1")), acl, StoredServiceBlock("STM", Text("s"))})).c_str(),
      nullptr));
  // The search passes over entry a and stops at the first exact match.
  EXPECT_EQ(BlockRead::Ok, r.FindServiceBlock("ACL"));
  EXPECT_STREQ("ACL", r.service.name);
  EXPECT_EQ(6, r.service.serviceData.Size());
  EXPECT_EQ("inline", std::string(reinterpret_cast<char*>(r.service.serviceData.Data()), 6));
  // packedSize is the length of the packed text, 6.
  EXPECT_EQ(6, r.service.packedSize);
  r.SeekNextBlock();
  EXPECT_NE(BlockRead::Ok, r.FindServiceBlock("stm"));  // case counts; the search stops at the end block
  EXPECT_EQ(kEndKind, r.currentKind);

  ArchiveReader f;
  ASSERT_TRUE(f.OpenArchive(Put(BuildArchive({}, {StoredServiceBlock("CMT", Text("c"))}), "b.zub").c_str(),
                            nullptr));
  EXPECT_NE(BlockRead::Ok, f.FindBlock(kEntryKind));  // an end block ends the search for other kinds
  EXPECT_EQ(kEndKind, f.currentKind);
  // Seek back to offset 20, the first block after the main block, to search again.
  ASSERT_TRUE(f.file.Seek(kSeekBegin, 20));
  // Searching for the end kind itself succeeds at the end block.
  EXPECT_EQ(BlockRead::Ok, f.FindBlock(kEndKind));
}

// ---------------------------------------------------------------------------
// Per-entry helpers

TEST(ArchiveEntryRecord, VolumeLabelsAndNormalisedAttributes) {
  const struct {
    uint8_t host;
    uint32_t attributes;
    bool directory;
    bool label;
    uint32_t normalised;
  } kCases[] = {
      {0, 0x08, false, true, 0x08},
      {2, 0x28, false, true, 0x28},
      {1, 0x21, false, false, 0x21},
      {3, 0x08, false, false, kUnixModeFlag | 0x008},   // a Unix mode, not a label
      {3, 0106755, false, false, kUnixModeFlag | 0755},  // setuid and the file type dropped
      {3, 040700, true, false, kUnixModeFlag | 0700},
      {4, 0x08, false, false, 0x20},
      {5, 0x01, true, false, 0x10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "host " << int(c.host) << " attributes " << c.attributes);
    // A bare reader; only the entry fields these two helpers read are set.
    ArchiveReader r;
    r.entry.hostSystem = c.host;
    r.entry.attributes = c.attributes;
    // 0x00E0 sets all three folder bits.
    r.entry.flags = c.directory ? 0x00E0 : 0;
    // In these cases, hosts 0 and 2 with bit 0x08 are labels, while hosts 3 and 4 with the same
    // bit are not.
    EXPECT_EQ(c.label, r.IsVolumeLabel());
    // Host 3 keeps only the permission bits, under kUnixModeFlag: 0106755 gives 0755. Host 4
    // becomes 0x20, host 5 becomes 0x10 from the folder flag, and hosts 0 to 2 stay unchanged.
    r.NormaliseAttributes();
    EXPECT_EQ(c.normalised, r.entry.attributes);
  }
}

}  // namespace
