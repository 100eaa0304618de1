// The block writer against headers laid out by hand (fields in file order, CRC
// worked out separately), extended times read back with the reader's rule, and
// a whole archive walked back block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/names.h"
#include "fs/file_stamp.h"
#include "platform/crc32.h"
#include "zubpak/format/memory_archive.h"
#include "zubpak/format/name_encoding.h"

namespace {

// Formats bytes as two-digit uppercase hex joined by single spaces, so a layout mismatch prints
// both sides in the same form as the tables and shows the exact byte that differs.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    // The first byte has no leading space; later ones get one. The four-byte buffer holds " XX"
    // plus the terminator.
    snprintf(b, sizeof b, s.empty() ? "%02X" : " %02X", v);
    s += b;
  }
  return s;
}

// Copies the characters without the terminating zero, so a name field holds only the visible
// bytes.
std::vector<uint8_t> Bytes(const char* text) { return {text, text + strlen(text)}; }

// Reads a little-endian unsigned value of width bytes starting at offset at. b.at throws on an
// offset past the end instead of reading outside the header.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int width) {
  uint32_t v = 0;
  // Goes from the highest byte down, shifting the value left each time: {0x34, 0x12} with width 2
  // gives 0x12 and then 0x1234.
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b.at(at + size_t(i));
  return v;
}

// The base entry of the layout table: "a.txt", 5 bytes stored.
EntryHeaderSpec BaseEntry() {
  // Every entry case starts from this spec and changes only what its tweak touches, so the cases
  // share most of their expected bytes.
  EntryHeaderSpec s;
  s.packedSize = 5;
  s.unpackedSize = 5;
  s.hostSystem = 3;
  s.dataCrc = 0x11223344;
  s.dosTime = 0x5A2E6B35;
  s.minVersion = 20;
  s.method = 0x30;
  s.attributes = 0x81A4;
  s.nameField = Bytes("a.txt");
  return s;
}

}  // namespace

// Each case applies a tweak to a default MainHeaderSpec and compares the hex of the built header
// with the string laid out by hand.
TEST(RawHeaderWriter, MainHeaderLayouts) {
  using Tweak = void (*)(MainHeaderSpec&);
  // The tweaks are captureless lambdas, so they convert to plain function pointers and all cases
  // fit one table type.
  const struct {
    const char* label;
    Tweak tweak;
    const char* bytes;
  } kCases[] = {
      {"plain", [](MainHeaderSpec&) {}, "CF 90 73 00 00 0D 00 00 00 00 00 00 00"},
      {"reserved values kept", [](MainHeaderSpec& s) { s.reserved1 = 0x1234, s.reserved2 = 0xDEADBEEF; },
       "95 AE 73 00 00 0D 00 34 12 EF BE AD DE"},
      {"encryption version byte", [](MainHeaderSpec& s) { s.flags = 0x0280, s.encryptVersion = 36; },
       "8A 4F 73 80 02 0E 00 00 00 00 00 00 00 24"},
      // With an old comment the reader checks the first 13 bytes only, so the
      // CRC does not depend on the comment bytes.
      {"old comment, CRC over 13 bytes",
       [](MainHeaderSpec& s) { s.flags = 0x0002, s.trailing = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33}; },
       "8F 6D 73 02 00 16 00 00 00 00 00 00 00 AA BB CC DD EE FF 11 22 33"},
      {"old comment, other bytes", [](MainHeaderSpec& s) { s.flags = 0x0002, s.trailing.assign(9, 0); },
       "8F 6D 73 02 00 16 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"broken CRC", [](MainHeaderSpec& s) { s.breakCrc = true; }, "30 90 73 00 00 0D 00 00 00 00 00 00 00"},
  };
  for (const auto& c : kCases) {
    MainHeaderSpec spec;
    c.tweak(spec);
    // The label goes into the failure message, so a wrong layout names its case.
    EXPECT_EQ(c.bytes, Hex(BuildMainHeader(spec))) << c.label;
  }
}

// The entry header layouts, each built from BaseEntry plus one tweak. The first 32 bytes are the
// fixed fields, followed by the optional high size halves, then the name and what follows it.
TEST(RawHeaderWriter, EntryHeaderLayouts) {
  using Tweak = void (*)(EntryHeaderSpec&);
  const struct {
    const char* label;
    Tweak tweak;
    const char* bytes;
  } kCases[] = {
      {"plain", [](EntryHeaderSpec&) {},
       "E4 5E 74 00 80 25 00 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "61 2E 74 78 74"},
      {"sizes above 32 bits split into halves",
       [](EntryHeaderSpec& s) { s.packedSize = 0x100000002, s.unpackedSize = 0x200000003; },
       "B6 22 74 00 81 2D 00 02 00 00 00 03 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "01 00 00 00 02 00 00 00 61 2E 74 78 74"},
      {"known size FFFFFFFF needs the halves",
       [](EntryHeaderSpec& s) { s.unpackedSize = 0xFFFFFFFF; },
       "16 4E 74 00 81 2D 00 05 00 00 00 FF FF FF FF 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "00 00 00 00 00 00 00 00 61 2E 74 78 74"},
      {"unknown size", [](EntryHeaderSpec& s) { s.unknownUnpackedSize = true; },
       "60 2F 74 00 80 25 00 05 00 00 00 FF FF FF FF 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "61 2E 74 78 74"},
      {"unknown size with the halves",
       [](EntryHeaderSpec& s) { s.unknownUnpackedSize = true, s.force64 = true; },
       "4A 22 74 00 81 2D 00 05 00 00 00 00 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "00 00 00 00 FF FF FF 7F 61 2E 74 78 74"},
      {"salt",
       [](EntryHeaderSpec& s) {
         // The eight salt bytes 1 to 8 follow the name in the expected bytes.
         s.hasSalt = true;
         for (int i = 0; i < 8; ++i) s.salt[i] = uint8_t(i + 1);
       },
       "78 3C 74 00 84 2D 00 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "61 2E 74 78 74 01 02 03 04 05 06 07 08"},
      // Word F908: modified odd second with 3 bytes, created with 1, accessed
      // absent, archived with none.
      {"extended times",
       [](EntryHeaderSpec& s) {
         // Designated initializers leave the other members at their defaults. The modified stamp
         // has no DOS time of its own, because the reader takes that one from the header's DOS
         // time field.
         s.times[kModifiedTime] = {.present = true, .oddSecond = true, .subSecond = 0x123456};
         // With precisionBytes 1, only the top byte of 0x98967F is written. Read back by the rule
         // in EntryTimesReadBackExactly, the single byte 0x98 is worth 0x98 << 16, which is
         // 0x980000.
         s.times[kCreatedTime] = {.present = true, .dosTime = 0x4A215C00, .subSecond = 0x98967F,
                                  .precisionBytes = 1};
         // With precisionBytes 0, only the four DOS time bytes follow for this stamp.
         s.times[kArchivedTime] = {.present = true, .dosTime = 0x01020304, .precisionBytes = 0};
       },
       "1B F5 74 00 90 33 00 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "61 2E 74 78 74 08 F9 56 34 12 00 5C 21 4A 98 04 03 02 01"},
      {"service block with data in the header",
       [](EntryHeaderSpec& s) {
         // The comma operator assigns all three fields in order. The service data lands after the
         // name inside the header.
         s.kind = 0x7A, s.nameField = Bytes("CMT"), s.serviceData = {0xAA, 0xBB};
       },
       "04 55 7A 00 80 25 00 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 03 00 A4 81 00 00 "
       "43 4D 54 AA BB"},
      {"unicode name",
       [](EntryHeaderSpec& s) {
         // The name bytes are written exactly as given; unicodeName only changes the flags.
         s.nameField = {0x61, 0x62, 0x63, 0x00, 0x04, 0xC0, 0x81, 0x10}, s.unicodeName = true;
       },
       "24 CF 74 00 82 28 00 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 08 00 A4 81 00 00 "
       "61 62 63 00 04 C0 81 10"},
      {"trailing bytes under the CRC", [](EntryHeaderSpec& s) { s.trailing = {0xDE, 0xAD}; },
       "73 AD 74 00 80 27 00 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "61 2E 74 78 74 DE AD"},
      {"trailing bytes outside a partial CRC",
       [](EntryHeaderSpec& s) { s.flags |= 0x0008, s.trailing = {0xDE, 0xAD}; },
       "00 DC 74 08 80 27 00 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "61 2E 74 78 74 DE AD"},
      {"false header size", [](EntryHeaderSpec& s) { s.overrideHeaderSize = 0x1234; },
       "15 69 74 00 80 34 12 05 00 00 00 05 00 00 00 03 44 33 22 11 35 6B 2E 5A 14 30 05 00 A4 81 00 00 "
       "61 2E 74 78 74"},
  };
  // Each case starts from a fresh BaseEntry, so no tweak leaks into the next case.
  for (const auto& c : kCases) {
    EntryHeaderSpec spec = BaseEntry();
    c.tweak(spec);
    EXPECT_EQ(c.bytes, Hex(BuildEntryHeader(spec))) << c.label;
  }
}

TEST(RawHeaderWriter, SmallBlockLayouts) {
  using Build = std::vector<uint8_t> (*)();
  const struct {
    const char* label;
    Build build;
    const char* bytes;
  } kCases[] = {
      {"marker", [] { return MarkerBytes(); }, "5A 75 62 21 1A 07 00"},
      {"end", [] { return BuildEndHeader({}); }, "04 B0 7B 00 00 07 00"},
      {"end with value",
       [] {
         EndHeaderSpec s;
         s.value = 0xCAFEBABE;
         return BuildEndHeader(s);
       },
       "EA 1B 7B 02 00 0B 00 BE BA FE CA"},
      {"end of a volume with its number",
       [] {
         EndHeaderSpec s;
         s.flags = 0x0001, s.volumeNumber = 3;
         return BuildEndHeader(s);
       },
       "2E 16 7B 09 00 09 00 03 00"},
      {"end with both fields",
       [] {
         EndHeaderSpec s;
         s.value = 0x12345678, s.volumeNumber = 2;
         return BuildEndHeader(s);
       },
       "EE 2E 7B 0A 00 0D 00 78 56 34 12 02 00"},
      {"unknown kind with extra size", [] { return BuildRawBlock(0x76, 0, {1, 2}, 1000); },
       "90 8F 76 00 80 0D 00 E8 03 00 00 01 02"},
      {"unknown kind without extra size", [] { return BuildRawBlock(0x77, 0x1234, {1, 2}); },
       "65 AF 77 34 12 09 00 01 02"},
      {"old comment block, CRC over 13 bytes",
       [] { return BuildRawBlock(0x75, 0, {1, 2, 3, 4, 5, 6, 7, 8}); },
       "76 8B 75 00 00 0F 00 01 02 03 04 05 06 07 08"},
  };
  // Each builder runs inside the loop, so a crash or mismatch points at its label.
  for (const auto& c : kCases) EXPECT_EQ(c.bytes, Hex(c.build())) << c.label;
}

// The header size is a 16-bit field, so 0xFFFF bytes is the largest header. BaseEntry takes 32
// fixed bytes plus the five-byte name, which is 37.
TEST(RawHeaderWriter, OversizedHeadersAreRefused) {
  EntryHeaderSpec longName = BaseEntry();
  // A 0x10000-byte name cannot fit the 16-bit name length or the header size.
  longName.nameField.assign(0x10000, 'x');
  EntryHeaderSpec longTail = BaseEntry();
  // One trailing byte more than 0xFFFF - 37 makes the header 0x10000 bytes long, which is refused
  // by returning an empty vector; largest just below it fits exactly.
  longTail.trailing.assign(0xFFFF - 37 + 1, 0);
  EntryHeaderSpec largest = BaseEntry();
  largest.trailing.assign(0xFFFF - 37, 0);
  EXPECT_TRUE(BuildEntryHeader(longName).empty());
  EXPECT_TRUE(BuildEntryHeader(longTail).empty());
  EXPECT_EQ(0xFFFFu, BuildEntryHeader(largest).size());
  // The size counted here is 7 header bytes plus 4 extra-size bytes, so a body one byte longer
  // than 0xFFFF - 11 is refused.
  EXPECT_TRUE(BuildRawBlock(0x76, 0, std::vector<uint8_t>(0xFFFF - 7 - 4 + 1), 0).empty());
}

// SetEntryTime on every slot, read back with the reader's rule: a nibble per
// stamp, DOS time for all but the modified stamp, k bytes b_j worth
// b_j << 8 * (j + 3 - k).
TEST(RawHeaderWriter, EntryTimesReadBackExactly) {
  // The odd seconds 11, 59 and 1 need the odd-second flag, because the DOS time keeps only even
  // seconds. The bytes column is the fewest bytes that still hold the sub-second exactly. For
  // example, 0x000100 needs two: b_0 (worth << 8) is 0x01 and b_1 (worth << 16) is 0x00.
  const struct {
    int second;
    int32_t subSecond;
    int bytes;  // sub-second bytes the writer needs
  } kCases[] = {
      {10, 0, 0}, {11, 0, 0}, {12, 0x120000, 1}, {13, 0x123400, 2}, {59, 0x000100, 2},
      {58, 1, 3}, {1, 9999999, 3},
  };
  for (const auto& c : kCases) {
    // Every slot is written on its own, so the word must mark exactly one stamp.
    for (int slot = kModifiedTime; slot <= kArchivedTime; ++slot) {
      FileStamp stamp;
      stamp.year = 2024, stamp.month = 2, stamp.day = 29, stamp.hour = 13, stamp.minute = 45;
      stamp.second = c.second;
      stamp.subSecond = c.subSecond;
      EntryHeaderSpec spec = BaseEntry();
      SetEntryTime(&spec, TimeSlot(slot), stamp);
      const std::vector<uint8_t> h = BuildEntryHeader(spec);
      // Setting any time must raise flag bit 0x1000 in the flags at offset 3.
      ASSERT_EQ(0x1000u, Le(h, 3, 2) & 0x1000);

      // The time area starts right after the name. No high size halves are present here, so the
      // name starts at offset 32.
      size_t at = 32 + spec.nameField.size();
      const uint32_t word = Le(h, at, 2);
      at += 2;
      // The word holds one nibble per slot, first slot in the top nibble. Bit 8 of a nibble marks
      // a present stamp, and only the slot just set may have it.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(i == slot, ((word >> (4 * (3 - i))) & 8) != 0);
      const uint32_t nibble = (word >> (4 * (3 - slot))) & 0xF;
      uint32_t dos = Le(h, 20, 4);  // the header's DOS time
      if (slot != kModifiedTime) {
        dos = Le(h, at, 4);
        at += 4;
      }
      // The low two bits of the nibble give the sub-second byte count; bit 4 is the odd-second
      // flag.
      const int k = int(nibble & 3);
      EXPECT_EQ(c.bytes, k) << c.subSecond;
      uint32_t sub = 0;
      // With k = 3, the bytes 0x56, 0x34 and 0x12 are worth << 0, << 8 and << 16, which gives
      // 0x123456.
      for (int j = 0; j < k; ++j) sub += uint32_t(h[at++]) << (8 * (j + 3 - k));
      // The time area must end the header, with no stray bytes left over.
      EXPECT_EQ(h.size(), at);

      FileStamp back = StampFromDosTime(dos);
      // The odd-second flag restores the second that the DOS time drops.
      if (nibble & 4) back.second += 1;
      back.subSecond = int32_t(sub);
      EXPECT_EQ(c.second, back.second) << slot;
      EXPECT_EQ(c.subSecond, back.subSecond) << slot;
      EXPECT_EQ(45, back.minute);
      EXPECT_EQ(29, back.day);
    }
  }
}

// An archive from the convenience builders, walked the way the reader walks it:
// header size plus packed size to the next block, every CRC and every name
// checked.
TEST(RawHeaderWriter, ArchiveWalksBackBlockByBlock) {
  // bulk is 70000 bytes, so its size does not fit in 16 bits. The empty vector serves both the
  // empty file and the folder.
  const std::vector<uint8_t> hello = Bytes("hello"), empty, bulk(70000, 0x5A);
  std::vector<MemoryEntry> entries = {
      StoredEntry("docs/readme.txt", hello),
      StoredEntry("données/été.txt", empty),
      StoredEntry("big.bin", bulk),
      FolderEntry("docs"),
      StoredServiceBlock("CMT", Bytes(";comment\nTitle=Demo")),
  };
  // Forces the high size halves on big.bin even though its sizes fit 32 bits. Its name then starts
  // at offset 40 instead of 32.
  entries[2].header.force64 = true;
  // The narrow names use backslash separators. Only the non-ASCII name has a wide form, and the
  // others expect an empty wide string. The service block is checked against the packed bytes its
  // builder produced.
  const struct {
    uint8_t kind;
    const char* narrow;
    const char16_t* wide;
    const std::vector<uint8_t>* data;
    bool folder;
  } kExpected[] = {
      {0x74, "docs\\readme.txt", u"", &hello, false},
      {0x74, "donn\x82" "es\\\x82t\x82.txt", u"données\\été.txt", &empty, false},
      {0x74, "big.bin", u"", &bulk, false},
      {0x74, "docs", u"", &empty, true},
      {0x7A, "CMT", u"", &entries[4].packed, false},
  };
  MainHeaderSpec main;
  main.flags = 0x0008;
  // The blocks are expected in order: marker, main header, the entries as listed, then an end
  // block.
  const std::vector<uint8_t> archive = BuildArchive(main, entries);

  // The first 7 bytes must be the marker; the walk starts right after them.
  ASSERT_EQ(Hex(MarkerBytes()), Hex({archive.begin(), archive.begin() + 7}));
  size_t pos = 7;
  std::vector<uint8_t> kinds;
  size_t index = 0;
  while (pos < archive.size()) {
    // Copying the rest lets every block be read from offset 0 with the same field offsets.
    const std::vector<uint8_t> tail(archive.begin() + ptrdiff_t(pos), archive.end());
    const uint8_t kind = tail[2];
    const uint32_t flags = Le(tail, 3, 2), size = Le(tail, 5, 2);
    // The header must be at least the 7 common bytes and lie inside the archive before its CRC is
    // taken.
    ASSERT_GE(size, 7u);
    ASSERT_LE(size, tail.size());
    // The stored header check is the low 16 bits of CRC32 over the bytes after the check field, up
    // to the header size.
    EXPECT_EQ(Le(tail, 0, 2), Crc32(tail.data() + 2, size - 2) & 0xFFFF) << "block at " << pos;
    kinds.push_back(kind);
    uint64_t packed = 0;
    // Only entry and service blocks carry data after the header. For the main and end blocks,
    // packed stays 0 and the walk steps over the header alone.
    if (kind == 0x74 || kind == 0x7A) {
      ASSERT_LT(index, std::size(kExpected));
      const auto& e = kExpected[index++];
      EXPECT_EQ(e.kind, kind);
      const bool large = flags & 0x0100;
      // When flag 0x0100 is set, the high halves at offsets 32 and 36 complete the packed and
      // unpacked sizes.
      packed = Le(tail, 7, 4) | (large ? uint64_t(Le(tail, 32, 4)) << 32 : 0);
      const uint64_t unpacked = Le(tail, 11, 4) | (large ? uint64_t(Le(tail, 36, 4)) << 32 : 0);
      EXPECT_EQ(e.data->size(), packed);
      EXPECT_EQ(e.data->size(), unpacked);
      // Folder entries carry all three bits of 0x00E0 in their flags.
      EXPECT_EQ(e.folder, (flags & 0x00E0) == 0x00E0);
      const size_t nameAt = large ? 40 : 32, nameLength = Le(tail, 26, 2);
      char narrow[4096];
      char16_t wide[1024];
      // Flag 0x0200 selects the decoding that fills the wide name as well as the narrow one.
      DecodeNameField(tail.data() + nameAt, int(nameLength), (flags & 0x0200) != 0, narrow,
                      sizeof narrow, wide, 1024);
      EXPECT_STREQ(e.narrow, narrow);
      EXPECT_EQ(std::u16string(e.wide), std::u16string(wide));
      // The name is the last thing in these headers: nothing follows it under the header size.
      EXPECT_EQ(nameAt + nameLength, size);
      ASSERT_LE(size + packed, tail.size());
      // The data CRC at offset 16 covers exactly the packed bytes that follow the header.
      EXPECT_EQ(Le(tail, 16, 4), Crc32(tail.data() + size, size_t(packed)));
      EXPECT_TRUE(std::equal(e.data->begin(), e.data->end(), tail.begin() + size));
    }
    // The next block starts after this header and its data.
    pos += size + packed;
  }
  // The walk must land exactly on the archive's end, with no bytes left over or missing.
  EXPECT_EQ(archive.size(), pos);
  // Main header, four entries, the service block, then the end block.
  EXPECT_EQ(Hex({0x73, 0x74, 0x74, 0x74, 0x74, 0x7A, 0x7B}), Hex(kinds));
}

// Patching a field and resealing gives the header the writer would have built.
TEST(RawHeaderWriter, ResealedHeaderMatchesRebuilt) {
  EntryHeaderSpec spec = BaseEntry();
  std::vector<uint8_t> patched = BuildEntryHeader(spec);
  // Offset 15 holds the host system byte in BaseEntry's layout.
  patched[15] = 0x07;  // host system
  // Recomputes the check over the whole header, so the patched header becomes valid again.
  StoreHeaderCrc(&patched, patched.size());
  spec.hostSystem = 7;
  EXPECT_EQ(Hex(BuildEntryHeader(spec)), Hex(patched));
}
