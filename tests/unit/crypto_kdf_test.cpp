// Key derivation: known answers from an independent implementation, the
// preserveInput threshold, and the four-entry cache with its round robin.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu_features.h"
#include "crypto/aes.h"
#include "crypto/key_derivation.h"
#include "crypto/sha1.h"

namespace {

// Parses pairs of hex digits; a trailing odd digit is dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Two lowercase hex digits per byte, the form of the expected strings.
std::string ToHex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

struct Derived {
  std::string key, iv;
};

// Wiping the cache first makes DeriveKey compute rather than return a stored result, so each case
// runs the derivation itself. The last flag is false; when true, it leaves the decryptor as it
// was.
Derived Derive(const std::string& password, const uint8_t* salt, bool preserveInput) {
  WipeKeyCache();  // each call derives anew
  AesDecryptor d;
  DeriveKey(&d, password.c_str(), salt, preserveInput, false);
  return {ToHex(d.derivedKey, 16), ToHex(d.derivedIv, 16)};
}

}  // namespace

// Known answers (UTF-8 passwords, as the ANSI code page is UTF-8 here).
TEST(KeyDerivation, KnownAnswers) {
  // The cases pair passwords with and without salt and with preserveInput on and off. Some lengths
  // sit just either side of the point where that flag starts to change the result: 32 and 33 units
  // unsalted, 29 salted.
  const struct { const char* password; const char* salt; bool preserve; const char* key; const char* iv; } kCases[] = {
      {"password", nullptr, false, "9b64ecb17a232951bb95744bace06808", "35546e4e40bee0d496c6dd6f6837188f"},
      {"password", "0102030405060708", false, "41a7563217cfc8193f89bdd55afccb02", "e3ae79bb6f8bc28ea66d55b1858dabf1"},
      {"p\xc3\xa4ssw\xc3\xb6rd", "a1b2c3d4e5f60718", false, "289dc6c4a68455f2a731f189ee892f03",
       "e466bd9796fa793cf4a294b0498ae209"},
      {"\xc3\x9cn\xc3\xaf" "code \xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c", nullptr, true,
       "b3f90bd7cee35ec7b52ae458a6b1f09e", "7283d95164d8b9e61f2c89a0f32a5bb2"},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", nullptr, false, "e131e5b2d61b89a43adf55cde8816861",
       "4f429586b86eb7b1b820bccd4da0b31d"},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", nullptr, false, "5f02d54821f3147448833ca3e406047e",
       "c52b4ca58b3430e2516cbc3185a1775f"},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", nullptr, true, "aec364030da10853df650575bbc53cb6",
       "c55d96ba152fbc8bba46ef4748216698"},
      {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqq", "0011223344556677", false, "34a09e0e1cf72f7a28e58c17718259e8",
       "92982a33ebc418d0f38336a9f7f68759"},
      {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqq", "0011223344556677", true, "82ae7db27a4f8b52c9e1f172f55b8ee0",
       "92dceb12a4b8df403f9229d9e0b14fae"},
  };
  // Both code paths must derive the same keys and IVs.
  for (bool portable : {false, true}) {
    SetPortableCodeOnly(portable);
    for (const auto& c : kCases) {
      std::vector<uint8_t> salt = c.salt != nullptr ? FromHex(c.salt) : std::vector<uint8_t>();
      Derived d = Derive(c.password, c.salt != nullptr ? salt.data() : nullptr, c.preserve);
      EXPECT_EQ(c.key, d.key) << c.password << " preserve " << c.preserve << " portable " << portable;
      EXPECT_EQ(c.iv, d.iv) << c.password << " preserve " << c.preserve << " portable " << portable;
    }
  }
  SetPortableCodeOnly(false);
}

// Only data longer than 64 bytes (more than 32 UTF-16 units without salt, more
// than 28 with one) lets a round compress a block straight from the data.
TEST(KeyDerivation, PreserveInputMattersOnlyPastOneBlockOfData) {
  const uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  // Each case gives a length in UTF-16 units, whether a salt is used, and whether preserveInput
  // should change the result. The limits are 32 units unsalted and 28 salted, since 32 × 2 = 64
  // bytes and 28 × 2 + 8 salt bytes = 64.
  const struct { int units; bool salted; bool differ; } kCases[] = {
      {8, false, false}, {32, false, false}, {33, false, true}, {40, false, true},
      {28, true, false}, {29, true, true},
  };
  for (const auto& c : kCases) {
    // ASCII letters, one UTF-16 unit each.
    std::string password(size_t(c.units), 'k');
    Derived kept = Derive(password, c.salted ? salt : nullptr, true);
    Derived rewritten = Derive(password, c.salted ? salt : nullptr, false);
    // Key and IV both differ exactly when the data runs past one block.
    EXPECT_EQ(c.differ, kept.key != rewritten.key) << c.units << " salted " << c.salted;
    EXPECT_EQ(c.differ, kept.iv != rewritten.iv) << c.units << " salted " << c.salted;
  }
}

TEST(KeyDerivation, EmptyPasswordOrSkipLeavesDecryptorAndCache) {
  WipeKeyCache();
  // keyDerivationCount rises only when a key is actually computed, so it shows whether either call
  // derived anything.
  uint32_t before = keyDerivationCount;
  for (bool skip : {false, true}) {
    AesDecryptor d;
    memset(d.derivedKey, 0xAB, 16);
    memset(d.chain, 0xCD, 16);
    // Neither an empty password nor the skip flag derives anything, so the 0xAB and 0xCD fills
    // survive.
    DeriveKey(&d, skip ? "password" : "", nullptr, false, skip);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(0xAB, d.derivedKey[i]);
      EXPECT_EQ(0xCD, d.chain[i]);
    }
  }
  EXPECT_EQ(before, keyDerivationCount);
}

TEST(KeyDerivation, CacheKeepsFourAndReplacesRoundRobin) {
  WipeKeyCache();
  // The two salts differ only in their first byte.
  const uint8_t saltA[8] = {1}, saltB[8] = {2};
  AesDecryptor d;
  uint32_t start = keyDerivationCount;
  // Password, salt presence, salt value and the flag each make a distinct entry.
  DeriveKey(&d, "alpha", nullptr, false, false);
  DeriveKey(&d, "alpha", saltA, false, false);
  DeriveKey(&d, "alpha", saltB, false, false);
  DeriveKey(&d, "alpha", saltB, true, false);
  // Four distinct entries, one per slot, each computed once.
  EXPECT_EQ(start + 4, keyDerivationCount);
  std::string fourth = ToHex(d.derivedKey, 16);
  DeriveKey(&d, "alpha", nullptr, false, false);  // a hit
  DeriveKey(&d, "alpha", saltB, true, false);     // a hit, same key as before
  EXPECT_EQ(start + 4, keyDerivationCount);
  EXPECT_EQ(fourth, ToHex(d.derivedKey, 16));
  DeriveKey(&d, "beta", nullptr, false, false);   // fifth: replaces slot 0
  EXPECT_EQ(start + 5, keyDerivationCount);
  DeriveKey(&d, "alpha", saltA, false, false);    // slot 1 still there
  EXPECT_EQ(start + 5, keyDerivationCount);
  DeriveKey(&d, "alpha", nullptr, false, false);  // slot 0 was overwritten: computed again
  EXPECT_EQ(start + 6, keyDerivationCount);
  DeriveKey(&d, "alpha", saltA, false, false);    // slot 1 went to the last one
  EXPECT_EQ(start + 7, keyDerivationCount);
  WipeKeyCache();
  // WipeKeyCache emptied every slot, so an entry computed earlier is derived again.
  DeriveKey(&d, "beta", nullptr, false, false);
  EXPECT_EQ(start + 8, keyDerivationCount);
}

TEST(KeyDerivation, CacheHitInitialisesTheDecryptorLikeADerivation) {
  WipeKeyCache();
  std::vector<uint8_t> block(32, 0x42);
  AesDecryptor fresh, cached;
  DeriveKey(&fresh, "gamma", nullptr, true, false);
  // This call is a cache hit. It must still set up the round keys and the chain, so decryption
  // gives the same bytes as after a real derivation.
  DeriveKey(&cached, "gamma", nullptr, true, false);
  std::vector<uint8_t> a = block, b = block;
  fresh.DecryptCbc(a.data(), 32);
  cached.DecryptCbc(b.data(), 32);
  EXPECT_EQ(a, b);
  // Comparing roundKeys directly also covers the key schedule that a cache hit sets up.
  EXPECT_EQ(0, memcmp(fresh.roundKeys, cached.roundKeys, sizeof fresh.roundKeys));
}
