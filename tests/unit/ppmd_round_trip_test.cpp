// PPMd entries made by zubpak's encoder and decoded by the module's decoder:
// every order class and arena size on text, machine code and random bytes;
// model restarts in a small arena; the escape round's wrap; blocks that continue
// a model; a new escape code; the decoder stopping exactly where the encoder
// ended, so LZ blocks can follow.
#include <gtest/gtest.h>

#include "unit/ppmd_test_util.h"
#include "zubpak/encode/ppmd_compressor.h"

namespace {

using test::Bytes;

void ExpectDecodes(const std::vector<uint8_t>& packed, const std::string& data, uint32_t restarts = 0) {
  test::MemoryDecodeStream stream(packed);
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = int64_t(data.size());
  decoder.Decode(29, false);
  EXPECT_FALSE(decoder.ppmFailed);
  ASSERT_EQ(data.size(), stream.out.size());
  EXPECT_TRUE(test::AsText(stream.out) == data);
  EXPECT_EQ(restarts, decoder.ppm.Model().restarts);
  // The decoder consumed exactly the packed bytes: none is left unread.
  EXPECT_EQ(decoder.inputEnd, decoder.reader.bytePos);
}

TEST(PpmRoundTrip, OrdersArenasAndKindsOfData) {
  const std::string text = test::PpmWords(400000, 1), binary = test::PpmBinary(300000),
                    random = test::PpmRandom(60000, 2);
  ASSERT_GT(binary.size(), 100000u);
  const struct {
    int order, megabytes;
    const std::string* data;
    const char* label;
  } kCases[] = {
      {2, 1, &text, "text"},     {3, 1, &binary, "binary"}, {6, 1, &text, "text"},
      {6, 8, &binary, "binary"}, {16, 4, &text, "text"},    {16, 2, &binary, "binary"},
      {64, 16, &text, "text"},   {64, 8, &binary, "binary"}, {6, 1, &random, "random"},
      {64, 1, &random, "random"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << ", " << c.megabytes << " MB, " << c.label);
    uint32_t restarts = 0;
    std::vector<uint8_t> packed = test::PpmEntry(*c.data, {true, c.order, c.megabytes, -1}, &restarts);
    if (c.data != &random) {
      EXPECT_LT(packed.size() * 2, c.data->size());
    }
    ExpectDecodes(packed, *c.data, restarts);
  }
}

// Varied text needs more model than a 1 MB arena holds at order 16: the model
// restarts again and again, at the same symbols on both sides.
TEST(PpmRoundTrip, SmallArenaRestartsTheModelOnBothSides) {
  std::string data = test::PpmWords(1500000, 3) + test::PpmBinary(500000) + test::PpmRandom(200000, 4);
  for (int order : {16, 64}) {
    SCOPED_TRACE(order);
    uint32_t restarts = 0;
    std::vector<uint8_t> packed = test::PpmEntry(data, {true, order, 1, -1}, &restarts);
    EXPECT_GE(restarts, 2u);
    ExpectDecodes(packed, data, restarts);
  }
}

// The escape round counts symbols found after an escape; when it wraps from 255
// to 0 all exclusion marks are cleared. Random bytes escape often.
TEST(PpmRoundTrip, EscapeRoundWrapsAndClearsTheMasks) {
  const std::string data = test::PpmRandom(20000, 5);
  LzStreamWriter writer;
  PpmBlockEncoder encoder(&writer);
  encoder.StartBlock({true, 4, 1, -1});
  int wraps = 0;
  for (char c : data) {
    uint8_t before = encoder.Model().escapeRound;
    encoder.Byte(uint8_t(c));
    if (before == 255 && encoder.Model().escapeRound == 1) ++wraps;
  }
  encoder.EndBlock(kEscapeEndEntry);
  ASSERT_TRUE(encoder.ok());
  EXPECT_GE(wraps, 3);
  ExpectDecodes(writer.FinishEntry(), data);
}

// A header without the restart bit keeps the statistics, inside one entry and
// in the next (non-solid) entry; only the range coder starts again. At order 16
// a second block of the same text then codes far smaller than the first.
TEST(PpmRoundTrip, BlocksWithoutRestartContinueTheModel) {
  const std::string a = test::PpmWords(30000, 6), b = a;
  LzStreamWriter writer;
  PpmBlockEncoder encoder(&writer);
  encoder.StartBlock({true, 16, 16, -1});
  encoder.Bytes(Bytes(a), a.size());
  encoder.EndBlock(kEscapeNewTables);
  size_t first = writer.Bytes().size();
  encoder.StartBlock({false, 0, 1, -1});
  encoder.Bytes(Bytes(b), b.size());
  encoder.EndBlock(kEscapeEndEntry);
  ASSERT_TRUE(encoder.ok());
  std::vector<uint8_t> entry1 = writer.FinishEntry();
  EXPECT_EQ(0u, encoder.Model().restarts);
  EXPECT_LT((entry1.size() - first) * 5, first);
  ExpectDecodes(entry1, a + b);

  // The next entry of the archive, not solid: its header continues the model.
  test::MemoryDecodeStream stream(entry1);
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = int64_t(a.size() + b.size());
  decoder.Decode(29, false);
  const std::string c = test::PpmWords(50000, 7);
  writer.StartEntry(false);
  encoder.StartEntry(false);
  encoder.StartBlock({false, 0, 1, -1});
  encoder.Bytes(Bytes(c), c.size());
  encoder.EndBlock(kEscapeEndEntry);
  ASSERT_TRUE(encoder.ok());
  stream.SetPacked(writer.FinishEntry());
  stream.out.clear();
  decoder.unpackedSize = int64_t(c.size());
  decoder.Decode(29, false);
  EXPECT_TRUE(test::AsText(stream.out) == c);
}

// Flag 0x40 sets a new escape code before the range coder's bytes; the old
// code's byte is then a plain symbol and the new one is written doubled.
TEST(PpmRoundTrip, NewEscapeCodeInTheHeader) {
  std::string data = test::PpmWords(30000, 8);
  data += std::string("\x02\x02 e \x02 eee ") + std::string(5, '\xFF');
  for (int code : {int('e'), 0xFF, 0}) {
    SCOPED_TRACE(code);
    std::vector<uint8_t> packed = test::PpmEntry(data, {true, 5, 1, code});
    ASSERT_EQ(0xE4, packed[0]);  // 0x80 | 0x40 | 0x20 | order 5 - 1
    ASSERT_EQ(code, packed[2]);
    test::MemoryDecodeStream stream(packed);
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    decoder.unpackedSize = int64_t(data.size());
    decoder.Decode(29, false);
    EXPECT_EQ(code, decoder.escapeCode);
    EXPECT_TRUE(test::AsText(stream.out) == data);
  }
}

TEST(PpmBlockEncoder, OrdersTheHeaderCanExpress) {
  const struct {
    int order, flags, nearest;
  } kCases[] = {{2, 1, 2}, {6, 5, 6}, {16, 15, 16}, {17, -1, 16}, {18, -1, 16}, {19, 16, 19},
                {22, 17, 22}, {63, -1, 61}, {64, 31, 64}, {1, -1, 2}, {65, -1, 64}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.flags, PpmBlockEncoder::OrderFlags(c.order)) << c.order;
    EXPECT_EQ(c.nearest, PpmBlockEncoder::NearestOrder(c.order)) << c.order;
  }
  LzStreamWriter writer;
  PpmBlockEncoder encoder(&writer);
  encoder.StartBlock({false, 6, 1, -1});  // nothing to continue yet
  EXPECT_FALSE(encoder.ok());
}

// zubpak's per-entry compressor: a solid sequence continues the model (later
// entries with the same text shrink), a non-solid one starts anew; the rarest
// byte becomes the escape code.
TEST(PpmCompressor, SolidEntriesContinueTheModel) {
  const std::string text = test::PpmWords(30000, 9);
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid);
    PpmCompressor compressor(16, 4);
    test::MemoryDecodeStream stream;
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    std::vector<size_t> sizes;
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> packed = compressor.Compress(Bytes(text), text.size(), solid && i > 0);
      ASSERT_TRUE(compressor.ok());
      sizes.push_back(packed.size());
      stream.SetPacked(packed);
      stream.out.clear();
      decoder.unpackedSize = int64_t(text.size());
      decoder.Decode(29, solid && i > 0);
      EXPECT_TRUE(test::AsText(stream.out) == text) << i;
    }
    if (solid) EXPECT_LT(sizes[1] * 5, sizes[0]);
    else EXPECT_EQ(sizes[0], sizes[1]);
  }
}

// Without a memory given, the model an entry starts gets four times the data
// it will see, within 8 and 256 MB, and the decoder sizes its arena from the
// header alike; a memory given is kept whatever the data.
TEST(PpmCompressor, MemorySizedToTheData) {
  const std::string text = test::PpmWords(20000, 3);
  const struct {
    int megabytes;   // given; 0: sized
    uint64_t bytes;  // what the model will see
    uint32_t arena;  // megabytes expected
  } kCases[] = {
      {0, 20000, 8}, {0, 10u << 20, 40}, {0, (10u << 20) + 1, 41}, {0, uint64_t(3) << 30, 256}, {32, 1u << 30, 32},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    PpmCompressor compressor(0, c.megabytes);
    compressor.SizeFor(c.bytes);
    std::vector<uint8_t> packed = compressor.Compress(Bytes(text), text.size(), false);
    test::MemoryDecodeStream stream(packed);
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    decoder.unpackedSize = int64_t(text.size());
    decoder.Decode(29, false);
    EXPECT_TRUE(test::AsText(stream.out) == text);
    EXPECT_EQ(c.arena << 20, decoder.ppm.Model().arena.arenaBytes);
  }
}

}  // namespace
