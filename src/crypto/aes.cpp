// AES-128 tables, key expansion and the two CBC paths. Tables are built once
// from the field arithmetic (logarithms to the generator 3) rather than stored,
// which keeps the module small. State words are little-endian: byte r of a
// column sits at bits 8r, so the round keys are kept as plain bytes and both
// paths read the same schedule.
#include "crypto/aes.h"
#include "platform/cpu_features.h"

#include "crypto/byte_order.h"
#include "platform/base.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The instruction path is compiled only for x86 targets; even there, UseInstructions decides at
// run time whether it is taken.
#define ZUB_AES_NI 1
#endif


namespace {

// Process-wide tables shared by every AesDecryptor and AesEncryptor. The forward tables are built
// only when an encryptor is first constructed, so forwardBuilt tracks them apart from the rest.
struct AesTables {
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  uint8_t roundConstants[30];
  uint32_t inverseRound[4][256];  // InvSubBytes with InvMixColumns, one per byte row
  uint32_t forwardRound[4][256];  // SubBytes with MixColumns (encryption only)
  bool forwardBuilt;
};

// A global has static storage and starts zero-filled, which EnsureTables relies on: sbox[0] stays
// 0 until BuildAesTables has run.
AesTables tables;

using crypto_bytes::LoadLe;
using crypto_bytes::Rotl;
using crypto_bytes::StoreLe;

// Exponent and logarithm tables of GF(2^8) to the generator 3: power[i] is 3 to the i, and
// logarithm inverts it for every nonzero byte.
uint8_t power[256], logarithm[256];

// Zero has no logarithm, so a zero factor gives 0 directly. Example: Multiply(3, 3) = power[(1 +
// 1) % 255] = power[2] = 5.
inline uint8_t Multiply(uint8_t a, uint8_t b) {
  return a != 0 && b != 0 ? power[(logarithm[a] + logarithm[b]) % 255] : 0;
}

void BuildAesTables() {
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    // x ^ xtime(x), where xtime doubles x and reduces by 0x1B on overflow; the sequence runs 1, 3,
    // 5, 15, ...
    x = uint8_t(x ^ (x << 1) ^ ((x & 0x80) ? 0x1B : 0));  // times 3
  }
  // Inverting 1 reads power[255 - logarithm[1]] = power[255], so this slot must repeat power[0] =
  // 1.
  power[255] = power[0];
  // Round constants double from 1 modulo the AES polynomial; ExpandKey reads only the first ten.
  uint8_t rc = 1;
  for (int i = 0; i < 30; ++i) {
    tables.roundConstants[i] = rc;
    rc = uint8_t((rc << 1) ^ ((rc & 0x80) ? 0x1B : 0));
  }
  for (int i = 0; i < 256; ++i) {
    // The multiplicative inverse is 3 to the power 255 - log i; 0, which has no inverse, maps to
    // 0.
    uint8_t inverse = i == 0 ? 0 : power[255 - logarithm[i]];
    uint8_t s = inverse;
    // The affine step XORs the inverse with its rotations by 1 to 4 bits, then adds 0x63; for i =
    // 0 the inverse is 0, so sbox[0] = 0x63.
    for (int k = 1; k <= 4; ++k) s ^= uint8_t((inverse << k) | (inverse >> (8 - k)));
    s ^= 0x63;
    tables.sbox[i] = s;
    // The S-box is a permutation, so filling its inverse by value covers all 256 entries exactly
    // once.
    tables.inverseSbox[s] = uint8_t(i);
  }
  for (int i = 0; i < 256; ++i) {
    uint8_t s = tables.inverseSbox[i];
    // The InvMixColumns coefficients a row-0 byte contributes to output rows 0 to 3 (0E, 09, 0D,
    // 0B), packed one per byte. Rotating by 8r gives the table for a byte sitting in row r.
    uint32_t w = uint32_t(Multiply(s, 0x0E)) | uint32_t(Multiply(s, 0x09)) << 8 |
                 uint32_t(Multiply(s, 0x0D)) << 16 | uint32_t(Multiply(s, 0x0B)) << 24;
    for (int r = 0; r < 4; ++r) tables.inverseRound[r][i] = Rotl(w, 8 * r);
  }
}

// The same construction for encryption with the MixColumns coefficients 02, 01, 01, 03.
void BuildForwardTables() {
  for (int i = 0; i < 256; ++i) {
    uint8_t s = tables.sbox[i];
    uint32_t w = uint32_t(Multiply(s, 2)) | uint32_t(s) << 8 | uint32_t(s) << 16 |
                 uint32_t(Multiply(s, 3)) << 24;
    for (int r = 0; r < 4; ++r) tables.forwardRound[r][i] = Rotl(w, 8 * r);
  }
  tables.forwardBuilt = true;
}

void EnsureTables() {
  if (tables.sbox[0] == 0) BuildAesTables();  // the S-box maps 0 to 0x63
}

// FIPS-197 key expansion for a 4-word key: 44 words, 11 round keys.
void ExpandKey(const uint8_t key[16], uint8_t out[11][16]) {
  // Words are loaded little-endian, so byte 0 of each word is the first key byte of that column.
  uint32_t w[44];
  for (int i = 0; i < 4; ++i) w[i] = LoadLe(key + 4 * i);
  for (int i = 4; i < 44; ++i) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0) {
      t = Rotl(t, 24);  // RotWord: byte 1 moves to byte 0
      t = uint32_t(tables.sbox[t & 0xFF]) | uint32_t(tables.sbox[(t >> 8) & 0xFF]) << 8 |
          uint32_t(tables.sbox[(t >> 16) & 0xFF]) << 16 | uint32_t(tables.sbox[t >> 24]) << 24;
      // i runs 4, 8, ... 40, so the index runs 0 to 9, one constant per round key 1 to 10.
      t ^= tables.roundConstants[i / 4 - 1];
    }
    w[i] = w[i - 4] ^ t;
  }
  // Stored back as bytes in key order, the schedule is one layout that the table path and the AES
  // instructions can both read.
  for (int i = 0; i < 44; ++i) StoreLe(out[i / 4] + 4 * (i % 4), w[i]);
  SecureWipe(w, sizeof w);
}

// InvMixColumns of one column word: the inverse-round table applied to the byte
// whose inverse S-box value it is.
inline uint32_t InverseMixColumn(uint32_t w) {
  // inverseRound folds InvSubBytes into its entries; passing each byte through sbox first cancels
  // that, leaving InvMixColumns alone. Init uses this to turn round keys 1 to 9 into keys of the
  // equivalent inverse cipher.
  const auto& t = tables.inverseRound;
  const uint8_t* s = tables.sbox;
  return t[0][s[w & 0xFF]] ^ t[1][s[(w >> 8) & 0xFF]] ^ t[2][s[(w >> 16) & 0xFF]] ^ t[3][s[w >> 24]];
}

void DecryptBlockTables(const uint8_t rk[11][16], const uint8_t in[16], uint8_t out[16]) {
  const auto& t = tables.inverseRound;
  // Decryption starts with the last round key, rk[10], which Init leaves unchanged.
  uint32_t s0 = LoadLe(in) ^ LoadLe(rk[10]), s1 = LoadLe(in + 4) ^ LoadLe(rk[10] + 4);
  uint32_t s2 = LoadLe(in + 8) ^ LoadLe(rk[10] + 8), s3 = LoadLe(in + 12) ^ LoadLe(rk[10] + 12);
  // Rounds 9 to 1 XOR the transformed keys, which is why Init must have run InverseMixColumn on
  // them.
  for (int r = 9; r >= 1; --r) {
    // InvShiftRows: row j of column c comes from column c - j.
    uint32_t t0 = t[0][s0 & 0xFF] ^ t[1][(s3 >> 8) & 0xFF] ^ t[2][(s2 >> 16) & 0xFF] ^ t[3][s1 >> 24];
    uint32_t t1 = t[0][s1 & 0xFF] ^ t[1][(s0 >> 8) & 0xFF] ^ t[2][(s3 >> 16) & 0xFF] ^ t[3][s2 >> 24];
    uint32_t t2 = t[0][s2 & 0xFF] ^ t[1][(s1 >> 8) & 0xFF] ^ t[2][(s0 >> 16) & 0xFF] ^ t[3][s3 >> 24];
    uint32_t t3 = t[0][s3 & 0xFF] ^ t[1][(s2 >> 8) & 0xFF] ^ t[2][(s1 >> 16) & 0xFF] ^ t[3][s0 >> 24];
    s0 = t0 ^ LoadLe(rk[r]);
    s1 = t1 ^ LoadLe(rk[r] + 4);
    s2 = t2 ^ LoadLe(rk[r] + 8);
    s3 = t3 ^ LoadLe(rk[r] + 12);
  }
  // The final round has no InvMixColumns: only InvShiftRows and the inverse S-box, then rk[0],
  // which is also left unchanged.
  const uint8_t* is = tables.inverseSbox;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(is[a & 0xFF]) | uint32_t(is[(b >> 8) & 0xFF]) << 8 |
           uint32_t(is[(c >> 16) & 0xFF]) << 16 | uint32_t(is[d >> 24]) << 24;
  };
  StoreLe(out, last(s0, s3, s2, s1) ^ LoadLe(rk[0]));
  StoreLe(out + 4, last(s1, s0, s3, s2) ^ LoadLe(rk[0] + 4));
  StoreLe(out + 8, last(s2, s1, s0, s3) ^ LoadLe(rk[0] + 8));
  StoreLe(out + 12, last(s3, s2, s1, s0) ^ LoadLe(rk[0] + 12));
}

void EncryptBlockTables(const uint8_t rk[11][16], uint8_t block[16]) {
  const auto& t = tables.forwardRound;
  // Encryption uses the schedule exactly as ExpandKey produced it; AesEncryptor::Init applies no
  // transform.
  uint32_t s0 = LoadLe(block) ^ LoadLe(rk[0]), s1 = LoadLe(block + 4) ^ LoadLe(rk[0] + 4);
  uint32_t s2 = LoadLe(block + 8) ^ LoadLe(rk[0] + 8), s3 = LoadLe(block + 12) ^ LoadLe(rk[0] + 12);
  for (int r = 1; r <= 9; ++r) {
    // ShiftRows: row j of column c comes from column c + j.
    uint32_t t0 = t[0][s0 & 0xFF] ^ t[1][(s1 >> 8) & 0xFF] ^ t[2][(s2 >> 16) & 0xFF] ^ t[3][s3 >> 24];
    uint32_t t1 = t[0][s1 & 0xFF] ^ t[1][(s2 >> 8) & 0xFF] ^ t[2][(s3 >> 16) & 0xFF] ^ t[3][s0 >> 24];
    uint32_t t2 = t[0][s2 & 0xFF] ^ t[1][(s3 >> 8) & 0xFF] ^ t[2][(s0 >> 16) & 0xFF] ^ t[3][s1 >> 24];
    uint32_t t3 = t[0][s3 & 0xFF] ^ t[1][(s0 >> 8) & 0xFF] ^ t[2][(s1 >> 16) & 0xFF] ^ t[3][s2 >> 24];
    s0 = t0 ^ LoadLe(rk[r]);
    s1 = t1 ^ LoadLe(rk[r] + 4);
    s2 = t2 ^ LoadLe(rk[r] + 8);
    s3 = t3 ^ LoadLe(rk[r] + 12);
  }
  // The final round omits MixColumns: SubBytes and ShiftRows, then rk[10].
  const uint8_t* s = tables.sbox;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(s[a & 0xFF]) | uint32_t(s[(b >> 8) & 0xFF]) << 8 | uint32_t(s[(c >> 16) & 0xFF]) << 16 |
           uint32_t(s[d >> 24]) << 24;
  };
  StoreLe(block, last(s0, s1, s2, s3) ^ LoadLe(rk[10]));
  StoreLe(block + 4, last(s1, s2, s3, s0) ^ LoadLe(rk[10] + 4));
  StoreLe(block + 8, last(s2, s3, s0, s1) ^ LoadLe(rk[10] + 8));
  StoreLe(block + 12, last(s3, s0, s1, s2) ^ LoadLe(rk[10] + 12));
}

#ifdef ZUB_AES_NI
// 32-bit Windows only guarantees a 4-byte aligned stack; the vector locals
// need 16, so those entries realign it.
#if defined(__i386__)
#define ZUB_AES_TARGET __attribute__((target("aes,sse2"), force_align_arg_pointer))
#else
#define ZUB_AES_TARGET __attribute__((target("aes,sse2")))
#endif

// Unaligned loads and stores, because the caller's buffer and the key bytes carry no alignment
// promise.
ZUB_AES_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
ZUB_AES_TARGET inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// CBC decryption eight blocks at a time: the blocks do not depend on each
// other, so eight instruction chains hide the latency of each round.
ZUB_AES_TARGET void DecryptCbcNi(const uint8_t rk[11][16], uint8_t chainBytes[16], uint8_t* p, int32_t blocks) {
  __m128i k[11];
  // The eleven round keys are loaded once per call and stay in registers for every block.
  for (int i = 0; i < 11; ++i) k[i] = Load(rk[i]);
  __m128i chain = Load(chainBytes);
  for (; blocks >= 8; blocks -= 8, p += 128) {
    __m128i c[8], x[8];
    for (int j = 0; j < 8; ++j) {
      c[j] = Load(p + 16 * j);
      // aesdec computes the equivalent inverse cipher, so it uses the same transformed keys 1 to 9
      // as the table path.
      x[j] = _mm_xor_si128(c[j], k[10]);
    }
#pragma GCC unroll 9
    for (int r = 9; r >= 1; --r) {
      const __m128i key = k[r];
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) x[j] = _mm_aesdec_si128(x[j], key);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) x[j] = _mm_aesdeclast_si128(x[j], k[0]);
    // Decryption is in place, so the ciphertexts were saved in c before any store. Each plaintext
    // XORs the ciphertext before it; the first uses the chain carried in from the previous group
    // or call.
    Store(p, _mm_xor_si128(x[0], chain));
#pragma GCC unroll 7
    for (int j = 1; j < 8; ++j) Store(p + 16 * j, _mm_xor_si128(x[j], c[j - 1]));
    // The last ciphertext of the group becomes the chain for the next group.
    chain = c[7];
  }
  // Blocks left after the groups of eight (0 to 7) are handled one at a time.
  for (; blocks > 0; --blocks, p += 16) {
    __m128i c = Load(p);
    __m128i x = _mm_xor_si128(c, k[10]);
    for (int r = 9; r >= 1; --r) x = _mm_aesdec_si128(x, k[r]);
    Store(p, _mm_xor_si128(_mm_aesdeclast_si128(x, k[0]), chain));
    chain = c;
  }
  // Writing the chain back lets the next call continue the same ciphertext.
  Store(chainBytes, chain);
}

// CBC encryption has no eight-wide path, because each block needs the ciphertext of the one before
// it.
ZUB_AES_TARGET void EncryptCbcNi(const uint8_t rk[11][16], uint8_t chainBytes[16], uint8_t* p, int32_t blocks) {
  __m128i k[11];
  for (int i = 0; i < 11; ++i) k[i] = Load(rk[i]);
  __m128i chain = Load(chainBytes);
  for (; blocks > 0; --blocks, p += 16) {
    __m128i x = _mm_xor_si128(_mm_xor_si128(Load(p), chain), k[0]);
    for (int r = 1; r <= 9; ++r) x = _mm_aesenc_si128(x, k[r]);
    chain = _mm_aesenclast_si128(x, k[10]);
    Store(p, chain);
  }
  Store(chainBytes, chain);
}

// The CPU query runs once; the result is kept in a function-local static.
bool HasAesInstructions() {
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
  return has;
}
#endif

// When PortableCodeOnly() returns true, the table path is used even on processors that have the
// instructions.
inline bool UseInstructions() {
#ifdef ZUB_AES_NI
  return !PortableCodeOnly() && HasAesInstructions();
#else
  return false;
#endif
}

}  // namespace

bool AesHasInstructions() { return UseInstructions(); }

AesDecryptor::AesDecryptor() {
  EnsureTables();
  memset(chain, 0, sizeof chain);
  memset(roundKeys, 0, sizeof roundKeys);
  memset(derivedKey, 0, sizeof derivedKey);
  memset(derivedIv, 0, sizeof derivedIv);
}

void AesDecryptor::Wipe() {
  SecureWipe(chain, sizeof chain);
  SecureWipe(roundKeys, sizeof roundKeys);
  SecureWipe(derivedKey, sizeof derivedKey);
  SecureWipe(derivedIv, sizeof derivedIv);
}

// Only keys 1 to 9 are transformed; rk[0] and rk[10] stay plain for the first and last rounds of
// both paths.
void AesDecryptor::Init(const uint8_t key[16], const uint8_t iv[16]) {
  memmove(chain, iv, 16);
  ExpandKey(key, roundKeys);
  for (int r = 1; r <= 9; ++r)
    for (int c = 0; c < 4; ++c) StoreLe(roundKeys[r] + 4 * c, InverseMixColumn(LoadLe(roundKeys[r] + 4 * c)));
}

// Example: a length of 37 decrypts 2 blocks and returns 32; the last 5 bytes and their share of
// the chain are untouched.
int32_t AesDecryptor::DecryptCbc(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  int32_t blocks = length / 16;
#ifdef ZUB_AES_NI
  if (UseInstructions()) {
    DecryptCbcNi(roundKeys, chain, buffer, blocks);
    return blocks * 16;
  }
#endif
  // Each block's ciphertext is copied before it is overwritten in place, because the next block
  // XORs it.
  uint8_t previous[16], cipher[16], plain[16];
  memcpy(previous, chain, 16);
  for (int32_t b = 0; b < blocks; ++b) {
    uint8_t* p = buffer + 16 * b;
    memcpy(cipher, p, 16);
    DecryptBlockTables(roundKeys, cipher, plain);
    for (int i = 0; i < 16; ++i) p[i] = uint8_t(plain[i] ^ previous[i]);
    memcpy(previous, cipher, 16);
  }
  memcpy(chain, previous, 16);
  SecureWipe(plain, sizeof plain);
  return blocks * 16;
}

// Only the table path reads the forward tables, but they are built on first construction whichever
// path runs.
AesEncryptor::AesEncryptor() {
  EnsureTables();
  if (!tables.forwardBuilt) BuildForwardTables();
  memset(chain, 0, sizeof chain);
  memset(roundKeys, 0, sizeof roundKeys);
}

void AesEncryptor::Wipe() {
  SecureWipe(chain, sizeof chain);
  SecureWipe(roundKeys, sizeof roundKeys);
}

void AesEncryptor::Init(const uint8_t key[16], const uint8_t iv[16]) {
  memmove(chain, iv, 16);
  ExpandKey(key, roundKeys);
}

int32_t AesEncryptor::EncryptCbc(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  int32_t blocks = length / 16;
#ifdef ZUB_AES_NI
  if (UseInstructions()) {
    EncryptCbcNi(roundKeys, chain, buffer, blocks);
    return blocks * 16;
  }
#endif
  for (int32_t b = 0; b < blocks; ++b) {
    uint8_t* p = buffer + 16 * b;
    // The plaintext is XORed with the chain first; the resulting ciphertext then becomes the chain
    // for the next block and the next call.
    for (int i = 0; i < 16; ++i) p[i] ^= chain[i];
    EncryptBlockTables(roundKeys, p);
    memcpy(chain, p, 16);
  }
  return blocks * 16;
}
