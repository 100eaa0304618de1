// SHA-1: the standard vectors on both compression paths, and the in-place
// rewriting of the caller's blocks without preserveInput.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu_features.h"
#include "crypto/sha1.h"

namespace {

// Each word gives eight hex digits. Every terminator snprintf writes is overwritten by the next
// word except the last, which ends the 40-character string.
std::string Hex(const uint32_t d[5]) {
  char out[41];
  for (int i = 0; i < 5; ++i) snprintf(out + 8 * i, 9, "%08x", d[i]);
  return out;
}

// Hashes the bytes where they lie (so they may be rewritten) in pieces.
std::string Sha1HexInPlace(std::vector<uint8_t>& data, bool preserveInput, size_t piece) {
  Sha1Context c;
  Sha1Init(&c);
  for (size_t at = 0; at < data.size(); at += piece) {
    // The last piece may be shorter than piece.
    size_t n = data.size() - at < piece ? data.size() - at : piece;
    Sha1Update(&c, data.data() + at, uint32_t(n), preserveInput);
  }
  uint32_t d[5];
  Sha1Final(&c, d, preserveInput);
  return Hex(d);
}

// Takes the data by value, so the caller's bytes stay unchanged even when preserveInput is false.
std::string Sha1Hex(std::vector<uint8_t> data, bool preserveInput, size_t piece) {
  return Sha1HexInPlace(data, preserveInput, piece);
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Runs a test body once with the processor's instructions (where present) and
// once with the portable compression.
template <typename F>
void BothPaths(F body) {
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "instructions");
    SetPortableCodeOnly(portable);
    body();
  }
  SetPortableCodeOnly(false);
}

}  // namespace

TEST(Sha1, StandardVectorsInAnyPieces) {
  const struct { std::string in; const char* digest; } kCases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  BothPaths([&] {
    for (const auto& c : kCases)
      for (size_t piece : {size_t(1), size_t(3), size_t(64), size_t(100), size_t(1) << 20})
        for (bool preserve : {false, true}) {
          // For inputs over 1000 bytes, only pieces of 64 bytes or more are run.
          if (c.in.size() > 1000 && piece < 64) continue;
          EXPECT_EQ(c.digest, Sha1Hex(Bytes(c.in), preserve, piece)) << c.in.size() << " " << piece;
        }
  });
}

TEST(Sha1, WithoutPreserveInputTheSecondBlockHoldsTheLastScheduleWords) {
  std::vector<uint8_t> data(128);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  // W[64..79] of the second block, computed here from the textbook schedule.
  uint32_t w[80];
  // Loads the second block's 16 words big-endian, the byte order SHA-1 reads its input in.
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(data[64 + 4 * i]) << 24 | uint32_t(data[65 + 4 * i]) << 16 |
           uint32_t(data[66 + 4 * i]) << 8 | data[67 + 4 * i];
  // Schedule expansion: each word is the XOR of four earlier words, rotated left by one.
  for (int i = 16; i < 80; ++i) {
    uint32_t x = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
    w[i] = (x << 1) | (x >> 31);
  }
  std::vector<uint8_t> expected(data.begin(), data.begin() + 64);
  // Expected buffer: the first block unchanged, then W[64..79] of the second block stored lowest
  // byte first.
  for (int k = 0; k < 16; ++k)
    for (int b = 0; b < 4; ++b) expected.push_back(uint8_t(w[64 + k] >> (8 * b)));

  BothPaths([&] {
    std::vector<uint8_t> plain = data, kept = data;
    Sha1Context a, b;
    Sha1Init(&a);
    Sha1Init(&b);
    Sha1Update(&a, plain.data(), 128, false);
    Sha1Update(&b, kept.data(), 128, true);
    // Without preserveInput, the caller's second block is overwritten; with it, the input is
    // untouched. The two digests still agree.
    EXPECT_EQ(expected, plain);
    EXPECT_EQ(data, kept);
    uint32_t da[5], db[5];
    Sha1Final(&a, da, false);
    Sha1Final(&b, db, true);
    EXPECT_EQ(Hex(da), Hex(db));
    // The digest also equals that of a preserved byte-at-a-time hash of the original data.
    EXPECT_EQ(Sha1Hex(data, true, 1), Hex(da));
  });
}

TEST(Sha1, BlocksCopiedIntoTheContextLeaveTheCallerAlone) {
  // A partly filled buffer takes the first bytes by copy; only whole blocks
  // compressed where they lie are rewritten.
  BothPaths([] {
    std::vector<uint8_t> data(100, 0x5A), original = data;
    Sha1Context c;
    Sha1Init(&c);
    uint8_t one = 1;
    // One byte first, so the context buffer is partly filled before the 100-byte update.
    Sha1Update(&c, &one, 1, false);
    Sha1Update(&c, data.data(), 100, false);  // 63 copied, 37 left in the buffer
    EXPECT_EQ(original, data);
  });
}

TEST(Sha1, FinalWipesTheContext) {
  Sha1Context c;
  Sha1Init(&c);
  uint8_t text[] = "secret";
  Sha1Update(&c, text, 6, true);
  uint32_t d[5];
  Sha1Final(&c, d, true);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&c);
  // Sha1Final clears every byte of the context, leaving nothing of the hashed text in it.
  for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(0, p[i]) << i;
}

TEST(Sha1, InstructionPathEqualsPortablePathOnEveryLength) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 2654435761u) >> 7);
  // Lengths 0, 13, 26 and so on, up to 299.
  for (size_t n = 0; n <= data.size(); n += 13) {
    std::vector<uint8_t> a(data.begin(), data.begin() + long(n)), b = a;
    SetPortableCodeOnly(true);
    std::string portable = Sha1HexInPlace(a, false, 1 << 20);
    SetPortableCodeOnly(false);
    EXPECT_EQ(portable, Sha1HexInPlace(b, false, 1 << 20)) << n;
    // Both paths must rewrite the caller's blocks identically, not only agree on the digest.
    EXPECT_EQ(a, b) << "rewritten blocks differ at length " << n;
  }
}
