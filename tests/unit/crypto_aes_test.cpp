// AES-128: FIPS-197 and SP 800-38A vectors on both paths, the CBC contract
// (whole blocks, in place, chained across calls) and the encryptor against the
// decryptor. Where OpenSSL is present it serves as an oracle for random keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu_features.h"
#include "crypto/aes.h"

#ifdef ZUB_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Parses pairs of hex digits; a trailing odd digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Deterministic spread-out bytes; different seeds give distinct keys, IVs and data.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(((i + seed) * 2654435761u) >> 11);
  return v;
}

template <typename F>
void BothPaths(F body) {
  // Runs the body with processor instructions allowed, then with the table code forced. It clears
  // the switch afterwards so later tests run on the default path.
  for (bool tables : {false, true}) {
    SCOPED_TRACE(tables ? "tables" : "instructions");
    SetPortableCodeOnly(tables);
    body();
  }
  SetPortableCodeOnly(false);
}

// With a zero IV, a single CBC block reduces to the bare block cipher, so single-block vectors
// apply directly.
const uint8_t kZeroIv[16] = {};

}  // namespace

TEST(Aes, FipsVectorsDecryptAndEncrypt) {
  const struct { const char* key; const char* plain; const char* cipher; } kCases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
  };
  BothPaths([&] {
    for (const auto& c : kCases) {
      std::vector<uint8_t> key = FromHex(c.key), block = FromHex(c.cipher);
      AesDecryptor d;
      d.Init(key.data(), kZeroIv);
      // DecryptCbc works in place and returns the number of bytes it processed.
      EXPECT_EQ(16, d.DecryptCbc(block.data(), 16));
      EXPECT_EQ(FromHex(c.plain), block);
      AesEncryptor e;
      e.Init(key.data(), kZeroIv);
      // Encrypting the result with the same key and IV must give back the ciphertext.
      EXPECT_EQ(16, e.EncryptCbc(block.data(), 16));
      EXPECT_EQ(FromHex(c.cipher), block);
    }
  });
}

TEST(Aes, CbcVectorOfSp80038a) {
  std::vector<uint8_t> key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<uint8_t> iv = FromHex("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  std::vector<uint8_t> cipher = FromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  BothPaths([&] {
    std::vector<uint8_t> buffer = cipher;
    AesDecryptor d;
    d.Init(key.data(), iv.data());
    EXPECT_EQ(64, d.DecryptCbc(buffer.data(), 64));
    EXPECT_EQ(plain, buffer);
    AesEncryptor e;
    e.Init(key.data(), iv.data());
    EXPECT_EQ(64, e.EncryptCbc(buffer.data(), 64));
    EXPECT_EQ(cipher, buffer);
  });
}

TEST(Aes, PiecesEqualOneCall) {
  std::vector<uint8_t> key = Pattern(16, 1), iv = Pattern(16, 2), plain = Pattern(16 * 37, 3);
  // Each non-empty split adds up to 592 bytes, 37 blocks: 16 + 576 and 48 + 16 + 64 + 464. The
  // empty split is handled separately below.
  const std::vector<std::vector<int>> kSplits = {{16 * 37}, {16, 16 * 36}, {48, 16, 64, 16 * 29}, {}};
  BothPaths([&] {
    std::vector<uint8_t> cipher = plain;
    AesEncryptor e;
    e.Init(key.data(), iv.data());
    e.EncryptCbc(cipher.data(), int32_t(cipher.size()));
    for (const auto& split : kSplits) {
      std::vector<uint8_t> buffer = cipher;
      AesDecryptor d;
      d.Init(key.data(), iv.data());
      size_t at = 0;
      if (split.empty()) {  // one block per call
        for (; at < buffer.size(); at += 16) d.DecryptCbc(buffer.data() + at, 16);
      } else {
        // The decryptor carries the chain from call to call, so the pieces must give the same
        // plaintext as one call. at advances by the count each call reports.
        for (int n : split) at += size_t(d.DecryptCbc(buffer.data() + at, n));
      }
      EXPECT_EQ(plain, buffer);
      // Encryption in pieces chains the same way.
      std::vector<uint8_t> again = plain;
      AesEncryptor e2;
      e2.Init(key.data(), iv.data());
      // Pieces of 48 bytes, three blocks each; the last is 592 - 576 = 16 bytes.
      for (size_t p = 0; p < again.size(); p += 48)
        e2.EncryptCbc(again.data() + p, int32_t(again.size() - p < 48 ? again.size() - p : 48));
      EXPECT_EQ(cipher, again);
    }
  });
}

TEST(Aes, PartialBlockIsLeftAndChainIsTheLastWholeCipherBlock) {
  std::vector<uint8_t> key = Pattern(16, 5), iv = Pattern(16, 6);
  BothPaths([&] {
    std::vector<uint8_t> buffer = Pattern(20, 7), original = buffer;
    AesDecryptor d;
    d.Init(key.data(), iv.data());
    // Of 20 bytes, only the one whole block is decrypted and counted.
    EXPECT_EQ(16, d.DecryptCbc(buffer.data(), 20));
    EXPECT_EQ(0, memcmp(buffer.data() + 16, original.data() + 16, 4));
    // chain holds the last whole ciphertext block consumed, the original first 16 bytes, so a
    // following call continues the CBC chain from there.
    EXPECT_EQ(0, memcmp(d.chain, original.data(), 16));
  });
}

TEST(Aes, NothingToDecryptLeavesEverything) {
  std::vector<uint8_t> key = Pattern(16, 8), iv = Pattern(16, 9);
  // A zero length, a negative length, a null buffer and a length shorter than one block each
  // process nothing.
  const struct { bool absent; int32_t length; } kCases[] = {{false, 0}, {false, -16}, {true, 32}, {false, 15}};
  BothPaths([&] {
    for (const auto& c : kCases) {
      std::vector<uint8_t> buffer = Pattern(32, 10), original = buffer;
      AesDecryptor d;
      d.Init(key.data(), iv.data());
      EXPECT_EQ(0, d.DecryptCbc(c.absent ? nullptr : buffer.data(), c.length));
      EXPECT_EQ(original, buffer);
      // The chain is still the IV after each of these calls.
      EXPECT_EQ(0, memcmp(d.chain, iv.data(), 16));
    }
  });
}

TEST(Aes, ReinitialisingResetsTheChain) {
  std::vector<uint8_t> key = Pattern(16, 11), iv = Pattern(16, 12), data = Pattern(32, 13);
  AesDecryptor d;
  d.Init(key.data(), iv.data());
  std::vector<uint8_t> first = data;
  d.DecryptCbc(first.data(), 32);
  // Init resets the chain to the IV, so the second decryption of the same data matches the first.
  d.Init(key.data(), iv.data());
  std::vector<uint8_t> second = data;
  d.DecryptCbc(second.data(), 32);
  EXPECT_EQ(first, second);
}

TEST(Aes, WipeClearsKeysAndChain) {
  std::vector<uint8_t> key = Pattern(16, 14), iv = Pattern(16, 15);
  AesDecryptor d;
  // The derived fields are filled by hand so Wipe has nonzero bytes there to clear.
  memcpy(d.derivedKey, key.data(), 16);
  memcpy(d.derivedIv, iv.data(), 16);
  d.Init(key.data(), iv.data());
  d.Wipe();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
  // Every byte of the object must be zero after Wipe.
  for (size_t i = 0; i < sizeof d; ++i) ASSERT_EQ(0, p[i]) << i;
}

#ifdef ZUB_HAVE_OPENSSL
TEST(Aes, AgreesWithOpenSslOnRandomKeys) {
  for (uint32_t seed = 0; seed < 20; ++seed) {
    std::vector<uint8_t> key = Pattern(16, seed * 3 + 100), iv = Pattern(16, seed * 5 + 200);
    // The lengths are 1, 8, 15 and so on blocks, one more multiple of 7 per seed.
    std::vector<uint8_t> plain = Pattern(16 * (1 + seed * 7), seed);
    // The extra 16 bytes give EVP_EncryptUpdate spare room; the vector is then cut to the count it
    // reports.
    std::vector<uint8_t> expected(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    // With padding off, OpenSSL's output is exactly as long as the whole-block input, as
    // EncryptCbc's is.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, expected.data(), &n, plain.data(), int(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    expected.resize(size_t(n));
    BothPaths([&] {
      std::vector<uint8_t> buffer = plain;
      AesEncryptor e;
      e.Init(key.data(), iv.data());
      e.EncryptCbc(buffer.data(), int32_t(buffer.size()));
      EXPECT_EQ(expected, buffer) << seed;
      AesDecryptor d;
      d.Init(key.data(), iv.data());
      d.DecryptCbc(buffer.data(), int32_t(buffer.size()));
      EXPECT_EQ(plain, buffer) << seed;
    });
  }
}
#endif
