// The PPMd block as the LZ decoder sees it: header flags, the model's starting
// state, the escape commands, blocks mixed with LZ blocks inside an entry and
// across solid entries, and damaged or hostile data, which must end the entry
// without a crash or a hang.
#include <gtest/gtest.h>

#include <string>

#include "unit/ppmd_test_util.h"

namespace {

using test::Bytes;

struct Decoded {
  std::string out;
  bool ppmFailed;
  int32_t escapeCode;
  int orderLimit;
  uint32_t arenaBytes;
};

Decoded DecodeWith(LzDecoder& decoder, test::MemoryDecodeStream& stream, const std::vector<uint8_t>& packed,
                   int64_t size, bool solid = false) {
  stream.SetPacked(packed);
  stream.out.clear();
  decoder.unpackedSize = size;
  decoder.Decode(29, solid);
  const PpmContextModel& m = decoder.ppm.Model();
  return {test::AsText(stream.out), decoder.ppmFailed, decoder.escapeCode, m.orderLimit, m.arena.arenaBytes};
}

Decoded DecodeFresh(const std::vector<uint8_t>& packed, int64_t size) {
  test::MemoryDecodeStream stream;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  return DecodeWith(decoder, stream, packed, size);
}

TEST(PpmHeader, FlagsChooseOrderAndArena) {
  const std::string data = "header flags pick the order and the arena size";
  const struct {
    int order, megabytes;
    uint8_t flags, sizeByte;
  } kCases[] = {{64, 10, 0xBF, 9}, {3, 1, 0xA2, 0}, {2, 256, 0xA1, 255}, {16, 3, 0xAF, 2}, {19, 1, 0xB0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.order);
    std::vector<uint8_t> packed = test::PpmEntry(data, {true, c.order, c.megabytes, -1});
    ASSERT_EQ(c.flags, packed[0]);
    ASSERT_EQ(c.sizeByte, packed[1]);
    Decoded d = DecodeFresh(packed, int64_t(data.size()));
    EXPECT_EQ(data, d.out);
    EXPECT_EQ(c.order, d.orderLimit);
    EXPECT_EQ(uint32_t(c.megabytes) << 20, d.arenaBytes);
  }
}

// A restart with the same arena size keeps the memory. Order 1 (flags 0x20 with
// no order bits) fails the header and frees the arena; a header without the
// restart bit then has no model to continue.
TEST(PpmHeader, OrderOneFreesTheArenaAndNothingIsLeftToContinue) {
  test::MemoryDecodeStream stream;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  const std::string data = "a model first";
  ASSERT_EQ(data, DecodeWith(decoder, stream, test::PpmEntry(data, {true, 6, 2, -1}), 13).out);
  EXPECT_EQ(2u << 20, decoder.ppm.Model().arena.arenaBytes);
  const uint8_t* kept = decoder.ppm.Model().arena.base;
  ASSERT_EQ(data, DecodeWith(decoder, stream, test::PpmEntry(data, {true, 3, 2, -1}), 13).out);
  EXPECT_EQ(kept, decoder.ppm.Model().arena.base);  // the same size keeps the memory

  Decoded d = DecodeWith(decoder, stream, {0xA0, 0x00, 0, 0, 0, 0, 0, 0}, 10);
  EXPECT_EQ("", d.out);
  EXPECT_EQ(0u, d.arenaBytes);
  d = DecodeWith(decoder, stream, {0x80, 0, 0, 0, 0, 0, 0, 0}, 10);
  EXPECT_EQ("", d.out);
  EXPECT_EQ("", DecodeFresh({0x80, 0x12, 0x34, 0x56, 0x78, 0, 0}, 10).out);  // no model ever
}

// The escape commands: 4 copies (b3 + 32) bytes from (b0:b1:b2) + 2 back, 5
// repeats the last byte b + 4 times, 1 and 6 or more give the escape byte itself.
TEST(PpmEscapes, MatchRunAndLiteralEscape) {
  LzStreamWriter writer;
  PpmBlockEncoder encoder(&writer);
  encoder.StartBlock({true, 4, 1, -1});
  encoder.Bytes(Bytes("xyz"), 3);
  std::string expected = "xyz";
  encoder.Symbol(2);  // the escape code, then 4 with 0, 0, 1, 10: 42 bytes from distance 3
  for (uint8_t b : {4, 0, 0, 1, 10}) encoder.Symbol(b);
  for (int i = 0; i < 42; ++i) expected += expected[expected.size() - 3];
  encoder.Match(10, 1);
  expected += std::string(10, 'z');
  encoder.Match(287, 40);
  for (int i = 0; i < 287; ++i) expected += expected[expected.size() - 40];
  for (uint8_t command : {1, 6, 255}) {
    encoder.Symbol(2);
    encoder.Symbol(command);
    expected += '\x02';
  }
  encoder.Byte(2);  // as the encoder writes it: escape, 1
  expected += '\x02';
  encoder.EndBlock(kEscapeEndEntry);
  ASSERT_TRUE(encoder.ok());
  Decoded d = DecodeFresh(writer.FinishEntry(), int64_t(expected.size()));
  EXPECT_EQ(expected, d.out);
  EXPECT_FALSE(d.ppmFailed);
}

// Over 4 MB of 287-byte copies placed so that one starts 286 bytes before data
// not yet written out: the window is flushed first, so nothing is overwritten.
TEST(PpmEscapes, LongestMatchesNeverOverwriteUnwrittenData) {
  const size_t prefix = 374;  // (4 MB - 374) mod 287 = 286
  std::string expected = test::PpmRandom(prefix, 11);
  LzStreamWriter writer;
  PpmBlockEncoder encoder(&writer);
  encoder.StartBlock({true, 2, 1, 0x100 - 1});
  encoder.Bytes(Bytes(expected), expected.size());
  while (expected.size() < 4500000) {
    encoder.Match(287, prefix);
    size_t from = expected.size() - prefix;
    for (int i = 0; i < 287; ++i) expected += expected[from + size_t(i)];
  }
  encoder.EndBlock(kEscapeEndEntry);
  ASSERT_TRUE(encoder.ok());
  Decoded d = DecodeFresh(writer.FinishEntry(), int64_t(expected.size()));
  ASSERT_EQ(expected.size(), d.out.size());
  EXPECT_TRUE(d.out == expected);
}

// LZ, PPMd, LZ and PPMd again in one entry, with matches that reach across the
// switches, a second PPMd block that continues the model with a new escape
// code; then a solid entry that starts in PPMd, goes back to LZ with delta-coded
// tables and ends there.
TEST(PpmMixed, LzAndPpmdBlocksInOneEntryAndAcrossSolidEntries) {
  uint8_t lengths[kTableLengths];
  FlatTableLengths(lengths);
  LzStreamWriter writer;
  PpmBlockEncoder encoder(&writer);
  std::string expected;
  auto lzText = [&](const std::string& s) {
    for (char c : s) writer.Literal(uint8_t(c));
    expected += s;
  };
  auto ppmText = [&](const std::string& s) {
    encoder.Bytes(Bytes(s), s.size());
    expected += s;
  };
  auto ppmMatch = [&](uint32_t length, uint32_t distance) {
    encoder.Match(length, distance);
    for (uint32_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
  };

  writer.Tables(lengths);
  lzText("an LZ block first; ");
  writer.ShortMatch(3);
  expected += expected.substr(expected.size() - 3, 2);
  writer.EndBlockNewTables();
  encoder.StartBlock({true, 8, 1, -1});
  ppmText(test::PpmWords(3000, 12));
  ppmMatch(40, 2000);
  encoder.EndBlock(kEscapeNewTables);
  writer.Tables(lengths);
  lzText("back in LZ ");
  writer.LongMatch(50, 1500);
  expected += expected.substr(expected.size() - 1500, 50);
  writer.EndBlockNewTables();
  encoder.StartBlock({false, 0, 1, 'q'});
  ppmText("PPMd again, statistics kept, q is the escape now: qqq");
  encoder.EndBlock(kEscapeEndEntry);
  ASSERT_TRUE(encoder.ok());
  ASSERT_TRUE(writer.ok());
  const std::string first = expected;

  test::MemoryDecodeStream stream;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  Decoded d = DecodeWith(decoder, stream, writer.FinishEntry(), int64_t(first.size()));
  EXPECT_EQ(first, d.out);
  EXPECT_EQ('q', d.escapeCode);

  writer.StartEntry(true);
  encoder.StartEntry(true);
  expected.clear();
  std::string history = first;
  encoder.StartBlock({false, 0, 1, -1});
  const std::string second = "solid entry, PPMd first: ";
  encoder.Bytes(Bytes(second), second.size());
  encoder.Match(100, uint32_t(second.size() + 500));  // into the previous entry
  expected = second + history.substr(history.size() - 500, 100);
  encoder.EndBlock(kEscapeNewTables);
  uint8_t changed[kTableLengths];
  memcpy(changed, lengths, sizeof changed);
  changed['Z'] = 3;
  writer.Tables(changed);
  for (char c : std::string("then LZ to the end Z")) writer.Literal(uint8_t(c));
  expected += "then LZ to the end Z";
  writer.EndEntry(false);
  ASSERT_TRUE(encoder.ok());
  ASSERT_TRUE(writer.ok());
  d = DecodeWith(decoder, stream, writer.FinishEntry(), int64_t(expected.size()), true);
  EXPECT_EQ(expected, d.out);
  EXPECT_FALSE(d.ppmFailed);
}

// Damage anywhere in a PPMd entry ends it with wrong bytes at worst: the CRC
// check rejects it. Never a crash, a hang, or output past the entry's size.
TEST(PpmDamage, FlippedCutAndRandomDataEndTheEntry) {
  const std::string data = test::PpmWords(60000, 13);
  const std::vector<uint8_t> good = test::PpmEntry(data, {true, 6, 1, -1});
  ASSERT_EQ(data, DecodeFresh(good, int64_t(data.size())).out);
  test::MemoryDecodeStream stream;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  for (size_t at : {size_t(2), size_t(3), size_t(6), size_t(100), good.size() / 3, good.size() / 2}) {
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      SCOPED_TRACE(testing::Message() << "offset " << at << " flip " << int(flip));
      std::vector<uint8_t> bad = good;
      bad[at] ^= flip;
      Decoded d = DecodeWith(decoder, stream, bad, int64_t(data.size()));
      EXPECT_LE(d.out.size(), data.size());
      EXPECT_TRUE(data != d.out);
    }
  }
  for (size_t keep : {size_t(7), good.size() / 2, good.size() - 16}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(keep));
    EXPECT_TRUE(data != DecodeFresh(cut, int64_t(data.size())).out) << keep;
  }
  // A valid header before random bytes, for every order class.
  int failed = 0;
  for (unsigned seed = 0; seed < 60; ++seed) {
    std::string junk = test::PpmRandom(20000, 100 + seed);
    std::vector<uint8_t> bytes = {uint8_t(0xA0 | (seed % 32)), uint8_t(seed % 3)};
    if (seed % 32 == 0) bytes[0] |= 1;  // not order 1
    bytes.insert(bytes.end(), junk.begin(), junk.end());
    Decoded d = DecodeWith(decoder, stream, bytes, 1 << 20);
    EXPECT_LE(d.out.size(), size_t(1) << 20);
    failed += d.ppmFailed;
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
