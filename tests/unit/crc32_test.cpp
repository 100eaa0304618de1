// CRC-32 against known values, and the slicing path against the byte-wise rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cpu_features.h"
#include "platform/crc32.h"

TEST(Crc32, KnownValues) {
  // The empty input gives 0, and the second value is the usual CRC-32 check value for the nine
  // ASCII digits.
  EXPECT_EQ(0x00000000u, Crc32("", 0));
  EXPECT_EQ(0xCBF43926u, Crc32("123456789", 9));
}

TEST(Crc32, EveryAlignmentAndLengthMatchesByteWiseRule) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
  // Nine start offsets, each with lengths stepping by 7, so every start meets many different tail
  // lengths.
  for (size_t offset = 0; offset < 9; ++offset)
    for (size_t length = 0; length + offset <= data.size(); length += 7) {
      // Reference CRC: bit by bit with the reflected polynomial 0xEDB88320, starting from all ones
      // and not inverted at the end. It is therefore compared with Crc32Update, which takes and
      // returns the running value.
      uint32_t slow = 0xFFFFFFFF;
      for (size_t i = 0; i < length; ++i) {
        slow ^= data[offset + i];
        for (int k = 0; k < 8; ++k) slow = (slow & 1) ? (slow >> 1) ^ 0xEDB88320u : slow >> 1;
      }
      EXPECT_EQ(slow, Crc32Update(0xFFFFFFFF, data.data() + offset, length)) << offset << " " << length;
    }
}

TEST(Crc32, FoldingPathEqualsTablePath) {
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 2654435761u) >> 13);
  const size_t kLengths[] = {255, 256, 257, 271, 320, 1000, 4096, 65536, 69999};
  for (size_t offset : {0, 1, 3, 8, 13})
    for (size_t length : kLengths) {
      if (offset + length > data.size()) continue;
      // The flag forces the table code for the reference; clearing it lets the folding code run
      // where the processor supports it.
      SetPortableCodeOnly(true);
      uint32_t tables = Crc32Update(0x12345678, data.data() + offset, length);
      SetPortableCodeOnly(false);
      EXPECT_EQ(tables, Crc32Update(0x12345678, data.data() + offset, length)) << offset << " " << length;
    }
}

TEST(Crc32, PiecesEqualWhole) {
  const char* text = "Zubpak self-extracting archive";
  size_t n = strlen(text);
  uint32_t whole = Crc32Update(0xFFFFFFFF, text, n);
  // The result of one call serves as the start value of the next, which must equal a single call
  // over the whole text.
  uint32_t pieces = Crc32Update(Crc32Update(0xFFFFFFFF, text, 5), text + 5, n - 5);
  EXPECT_EQ(whole, pieces);
}
