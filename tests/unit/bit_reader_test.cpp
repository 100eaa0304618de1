// The bit reader: MSB-first fields over the input buffer, read back from what
// zubpak's BitWriter packs.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/bit_reader.h"
#include "zubpak/encode/bit_writer.h"

namespace {

// Checks BitReader against bytes packed by BitWriter. Load copies the bytes into the reader's
// buffer and rewinds bytePos and bitPos; fields are then read most significant bit first, and the
// two positions together count the bits consumed.
void Load(BitReader& reader, const std::vector<uint8_t>& bytes) {
  memcpy(reader.buffer, bytes.data(), bytes.size());
  reader.bytePos = reader.bitPos = 0;
}

TEST(BitReader, PeekAtBitThreeTakesBitsThreeToEighteen) {
  BitReader reader;
  Load(reader, {0b10110011, 0b01011100, 0b11100101, 0xFF});
  reader.SkipBits(3);
  // 24 bits 10110011 01011100 11100101; bits 3..18 are 1001101011100111.
  EXPECT_EQ(0b1001101011100111u, reader.Peek16());
  // 3 + 13 = 16 bits, exactly two bytes.
  reader.SkipBits(13);
  EXPECT_EQ(2, reader.bytePos);
  EXPECT_EQ(0, reader.bitPos);
}

TEST(BitReader, FieldsComeBackAsTheWriterPackedThem) {
  const struct {
    uint32_t value;
    int bits;
  } kFields[] = {{1, 1}, {0, 1}, {5, 3}, {0x3FFF, 14}, {0, 0}, {0xABCD, 16}, {7, 4}, {0x1234, 13}, {1, 2}, {0xFFFF, 16}};
  BitWriter writer;
  for (const auto& f : kFields) writer.Put(f.value, f.bits);
  BitReader reader;
  Load(reader, writer.Bytes());
  int total = 0;
  for (const auto& f : kFields) {
    EXPECT_EQ(f.value, reader.ReadBits(f.bits)) << f.bits;
    total += f.bits;
    // After each field, bytePos is total / 8 and bitPos is total % 8. The zero-width field reads 0
    // and moves neither.
    EXPECT_EQ(total / 8, reader.bytePos);
    EXPECT_EQ(total % 8, reader.bitPos);
  }
}

TEST(BitReader, AlignToByteSkipsTheRestOfTheByteOnly) {
  BitReader reader;
  Load(reader, {0xFF, 0x80, 0, 0});
  reader.AlignToByte();
  EXPECT_EQ(0, reader.bytePos);  // already aligned: nothing skipped
  reader.SkipBits(5);
  reader.AlignToByte();
  EXPECT_EQ(1, reader.bytePos);
  EXPECT_EQ(0, reader.bitPos);
  EXPECT_EQ(1u, reader.ReadBits(1));
}

TEST(BitWriter, AlignPadsWithZerosAndCountsBits) {
  BitWriter writer;
  writer.Put(0b101, 3);
  writer.AlignToByte();
  writer.Put(0xAB, 8);
  EXPECT_EQ(16u, writer.BitCount());
  // 0b101 followed by five zero padding bits gives 0b10100000.
  EXPECT_EQ((std::vector<uint8_t>{0b10100000, 0xAB}), writer.Bytes());
}

}  // namespace
