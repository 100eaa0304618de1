// The packed-data stream: reads limited to the part's packed size, the packed
// CRC of parts that continue, progress, the three sinks of decoded bytes (file,
// memory, nowhere) and the stored-data copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/error.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "ui/log.h"
#include "ui/run_status.h"
#include "ui/texts.h"

namespace {

// The bottom layer's hooks as the module wires them.
std::string Pattern(size_t n) {
  // Byte i is (i * 131 + 7) & 0xFF, so neighbouring bytes differ and a misplaced or repeated byte
  // shows in the comparisons; for example byte 0 is 7, byte 1 is 138 and byte 2 is 269 & 0xFF =
  // 13.
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + 7) & 0xFF);
  return s;
}

// The register Crc32Update reaches from the all-ones start, compared directly with the stream's
// packedCrc and unpackedCrc; a stream that counted nothing leaves those at 0xFFFFFFFF.
uint32_t CrcRegister(const std::string& s) { return Crc32Update(0xFFFFFFFF, s.data(), s.size()); }

// run_ is declared after front_ and hooks_, so both exist before it is constructed with their
// addresses.
class PackedStreamTest : public ::testing::Test {
 protected:
  // Opens `content` as the archive, positioned at `at`.
  void OpenArchive(ArchiveReader& r, const std::string& content, int64_t at = 0) {
    // The archive is a plain file of `content`, opened and then moved to `at` so the stream starts
    // reading there.
    ASSERT_TRUE(test::WriteFile(dir_.Sys("in.zub"), content));
    ASSERT_TRUE(r.file.Open(dir_.Path("in.zub").c_str(), nullptr));
    ASSERT_TRUE(r.file.Seek(kSeekBegin, at));
  }
  void CreateOutput(DiskFile& out) { ASSERT_TRUE(out.Create(dir_.Path("out.bin").c_str(), nullptr)); }
  std::string Output() { return test::ReadFile(dir_.Sys("out.bin")); }

  test::TempDir dir_;
  HeadlessFrontEnd front_{HeadlessAnswers{}};
  test::LogHooks hooks_;
  test::RunScope run_{&front_, &hooks_};
};

// The stream returns the smaller of the ask, the remaining packed size and the bytes left in the
// file. In "several reads" 100 remain, so the asks of 30, 30, 100 and 5 get 30, 30, 40 and then 0.
// In "the file ends first" only 10 bytes follow offset 290 of 300.
TEST_F(PackedStreamTest, ReadsStopAtTheEndOfThePart) {
  const std::string file = Pattern(300);
  const struct {
    const char* label;
    int64_t start, remaining;
    std::vector<int32_t> asks, got;
  } kCases[] = {
      {"less remains than asked", 10, 40, {100, 100}, {40, 0}},
      {"packed size 0", 10, 0, {16}, {0}},
      {"several reads", 0, 100, {30, 30, 100, 5}, {30, 30, 40, 0}},
      {"the file ends first", 290, 100, {64, 64}, {10, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ArchiveReader r;
    OpenArchive(r, file, c.start);
    PackedStream s;
    s.SetSource(&r, nullptr);
    s.remainingPacked = c.remaining;
    std::string read;
    for (size_t i = 0; i < c.asks.size(); ++i) {
      // Eight extra bytes of 0xEE after the ask show any write past what was asked.
      std::vector<uint8_t> buf(size_t(c.asks[i]) + 8, 0xEE);
      int32_t n = s.ReadPacked(buf.data(), c.asks[i]);
      EXPECT_EQ(c.got[i], n) << "read " << i;
      if (n > 0) read.append(reinterpret_cast<char*>(buf.data()), size_t(n));
      EXPECT_EQ(0xEE, buf[size_t(c.asks[i])]);  // never past what was asked
    }
    EXPECT_EQ(file.substr(size_t(c.start), read.size()), read);
    EXPECT_EQ(int64_t(read.size()), s.packedRead);
    // No crcHeader is set and the entry record's flags are left as built, so no packed CRC is
    // taken.
    EXPECT_EQ(0xFFFFFFFFu, s.packedCrc);  // the part does not continue
    EXPECT_FALSE(s.stopped);
  }
}

// Both a stream with no source and one whose reader never opened a file return -1 rather than 0.
TEST_F(PackedStreamTest, ReadingWithoutAnOpenArchiveFails) {
  uint8_t buf[16];
  PackedStream none;
  none.remainingPacked = 16;
  EXPECT_EQ(-1, none.ReadPacked(buf, 16));

  ArchiveReader closed;
  PackedStream s;
  s.SetSource(&closed, nullptr);
  s.remainingPacked = 16;
  EXPECT_EQ(-1, s.ReadPacked(buf, 16));
}

// Flag 0x0002 of crcHeader decides when crcHeader is set, even if the entry record says otherwise;
// without it the entry record's flag decides.
TEST_F(PackedStreamTest, PackedCrcCoversOnlyPartsThatContinue) {
  const std::string file = Pattern(64);
  EntryBlock continues;
  continues.flags = 0x0002;
  EntryBlock ends;
  const struct {
    const char* label;
    EntryBlock* header;     // crcHeader; null: the archive's entry record
    uint16_t entryFlags;
    bool counted;
  } kCases[] = {
      {"given header continues", &continues, 0, true},
      {"given header ends, entry record continues", &ends, 0x0002, false},
      {"entry record continues", nullptr, 0x0002, true},
      {"entry record ends", nullptr, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ArchiveReader r;
    OpenArchive(r, file);
    r.entry.flags = c.entryFlags;
    PackedStream s;
    s.SetSource(&r, nullptr);
    s.crcHeader = c.header;
    s.remainingPacked = 64;
    uint8_t buf[64];
    ASSERT_EQ(24, s.ReadPacked(buf, 24));
    // Only 40 of the 64 asked remain; splitting the 64 bytes as 24 + 40 must give the same CRC as
    // one pass over the whole file.
    ASSERT_EQ(40, s.ReadPacked(buf + 24, 64));
    EXPECT_EQ(c.counted ? CrcRegister(file) : 0xFFFFFFFFu, s.packedCrc);
  }
}

TEST_F(PackedStreamTest, ReadsReportTheArchivePositionAsProgress) {
  ArchiveReader r;
  OpenArchive(r, Pattern(200), 100);
  r.blockStart = 100;
  PackedStream s;
  s.SetSource(&r, nullptr);
  s.archiveLength = 200;
  s.remainingPacked = 100;
  uint8_t buf[50];
  ASSERT_EQ(50, s.ReadPacked(buf, 50));
  // The position after the read is 100 + 50 = 150, and 150 of archiveLength 200 is 75 percent.
  EXPECT_EQ(75, front_.lastPercent);  // 150 of 200

  // -1 marks "no report", so the next check sees whether anything was sent.
  front_.lastPercent = -1;
  s.progressEnabled = false;  // reading service data
  ASSERT_EQ(50, s.ReadPacked(buf, 50));
  EXPECT_EQ(-1, front_.lastPercent);
}

// noWrite keeps bytes out of the file and skipOutputCrc leaves the CRC at its start, independently
// of each other. unpackedWritten counts all 1000 bytes in every case.
TEST_F(PackedStreamTest, DecodedBytesGoToTheFileOrNowhere) {
  const std::string data = Pattern(1000);
  const struct {
    bool noWrite, skipOutputCrc;
    const char* written;
    uint32_t crc;
  } kCases[] = {
      {false, false, "all", CrcRegister(data)},
      {true, false, "", CrcRegister(data)},
      {false, true, "all", 0xFFFFFFFF},
      {true, true, "", 0xFFFFFFFF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "noWrite " << c.noWrite << " skipOutputCrc " << c.skipOutputCrc);
    DiskFile out;
    CreateOutput(out);
    PackedStream s;
    s.SetSource(nullptr, &out);
    s.noWrite = c.noWrite;
    s.skipOutputCrc = c.skipOutputCrc;
    s.WriteUnpacked(reinterpret_cast<const uint8_t*>(data.data()), 600);
    s.WriteUnpacked(reinterpret_cast<const uint8_t*>(data.data()) + 600, 400);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(std::string(c.written) == "all" ? data : "", Output());
    EXPECT_EQ(c.crc, s.unpackedCrc);
    EXPECT_EQ(1000, s.unpackedWritten);
  }
}

TEST_F(PackedStreamTest, MemoryTargetDropsBlocksThatDoNotFit) {
  const std::string data = Pattern(11);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  uint8_t target[12];
  memset(target, 0xEE, sizeof target);
  PackedStream s;
  // The target has room for 12 bytes but the stream is given 10, so the last two bytes show any
  // overrun.
  s.SetMemoryTarget(target, 10);
  // A block larger than the space left is dropped whole, not cut to fit: 11 > 10, so the pointer
  // and space stay unchanged.
  s.WriteUnpacked(bytes, 11);  // one byte too many: nothing is copied
  EXPECT_EQ(10u, s.targetSpace);
  EXPECT_EQ(target, s.targetPointer);
  EXPECT_EQ(0xEE, target[0]);
  s.WriteUnpacked(bytes, 4);
  s.WriteUnpacked(bytes + 4, 6);  // exactly the space left
  EXPECT_EQ(0u, s.targetSpace);
  EXPECT_EQ(0, memcmp(target, bytes, 10));
  s.WriteUnpacked(bytes + 10, 1);
  EXPECT_EQ(0xEE, target[10]);
  // Every block counts and enters the CRC, dropped or not.
  EXPECT_EQ(22, s.unpackedWritten);
  // The CRC follows the write order of all 22 bytes: the dropped 11, the copied 4 + 6, then the
  // dropped 1.
  std::string all = data + data.substr(0, 10) + data.substr(10, 1);
  EXPECT_EQ(CrcRegister(all), s.unpackedCrc);
}

TEST_F(PackedStreamTest, CopyStoredReadsThePackedDataToItsEnd) {
  const struct {
    const char* label;
    size_t packed;
    int64_t size;
    size_t written;
  } kCases[] = {
      {"padding beyond the unpacked size is dropped", 16, 5, 5},
      {"more than one buffer", 150000, 150000, 150000},
      {"unpacked size beyond the packed data", 10, 100, 10},
      {"nothing", 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // "head" and "tail" surround the packed bytes, so reading past the packed size or starting at
    // the wrong place would show in the output or the file position.
    const std::string file = "head" + Pattern(c.packed) + "tail";
    ArchiveReader r;
    OpenArchive(r, file, 4);
    DiskFile out;
    CreateOutput(out);
    PackedStream s;
    s.SetSource(&r, &out);
    s.remainingPacked = int64_t(c.packed);
    s.CopyStored(c.size);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(file.substr(4, c.written), Output());
    EXPECT_EQ(int64_t(c.written), s.unpackedWritten);
    EXPECT_EQ(CrcRegister(file.substr(4, c.written)), s.unpackedCrc);
    // All packed bytes were taken, and no more.
    EXPECT_EQ(int64_t(c.packed), s.packedRead);
    EXPECT_EQ(0, s.remainingPacked);
    // The file position stops exactly at the end of the packed bytes; the tail is never read, even
    // when only 5 of 16 bytes are kept.
    EXPECT_EQ(4 + int64_t(c.packed), r.file.Tell());
  }
}

TEST_F(PackedStreamTest, KeyAndSourceSettings) {
  const struct {
    const char* password;
    int version;
    int decryptVersion;
  } kCases[] = {{"", 29, 0}, {"pw", 29, 29}, {"pw", 36, 36}, {"pw", 0, 0}};
  for (const auto& c : kCases) {
    PackedStream s;
    s.SetKey(c.password, c.version, c.version >= 36, nullptr);
    EXPECT_EQ(c.decryptVersion, s.decryptVersion) << "'" << c.password << "' " << c.version;
  }

  ArchiveReader r;
  DiskFile f;
  PackedStream s;
  s.SetSource(&r, &f);
  // Null arguments keep the earlier archive and output, so one setting can change without the
  // other.
  s.SetSource(nullptr, nullptr);  // a missing argument leaves the field
  EXPECT_EQ(&r, s.archive);
  EXPECT_EQ(&f, s.outputFile);
}

}  // namespace
