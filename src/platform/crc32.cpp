// CRC-32 with two paths that give the same result as the byte-wise rule
// value = table[(value ^ byte) & 0xFF] ^ (value >> 8):
// - slicing-by-8: eight tables let one step consume eight bytes;
// - on x86 processors with carry-less multiplication, 64-byte blocks are folded
//   four lanes at a time and reduced to 32 bits, several times faster. The path
//   is chosen at run time.
#include "platform/crc32.h"
#include "platform/cpu_features.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZUB_CRC_FOLDING 1
#endif

namespace {

struct Crc32Tables {
  uint32_t t[8][256];
  Crc32Tables() {
    for (uint32_t c = 0; c < 256; ++c) {
      uint32_t v = c;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
      t[0][c] = v;
    }
    for (uint32_t c = 0; c < 256; ++c)
      for (int s = 1; s < 8; ++s) t[s][c] = (t[s - 1][c] >> 8) ^ t[0][t[s - 1][c] & 0xFF];
  }
};

const Crc32Tables& Tables() {
  static const Crc32Tables tables;
  return tables;
}

uint32_t SliceBy8(uint32_t crc, const uint8_t* p, size_t size);

#ifdef ZUB_CRC_FOLDING
#define ZUB_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

ZUB_FOLDING_TARGET inline __m128i Load(const uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// One 128-bit lane folded forward over the next 16 bytes b.
ZUB_FOLDING_TARGET inline __m128i FoldLane(__m128i a, __m128i b, __m128i k) {
  __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), b);
}

// Folds size bytes (a multiple of 16, at least 64) into the register.
ZUB_FOLDING_TARGET uint32_t Fold(uint32_t crc, const uint8_t* p,
                                                       size_t size) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0x0000000000, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  __m128i x1 = Load(p), x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
  p += 64;
  size -= 64;
  while (size >= 64) {
    __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00), x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00), x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
    x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
    x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
    x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), Load(p));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), Load(p + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), Load(p + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), Load(p + 48));
    p += 64;
    size -= 64;
  }
  x1 = FoldLane(FoldLane(FoldLane(x1, x2, k3k4), x3, k3k4), x4, k3k4);
  while (size >= 16) {
    x1 = FoldLane(x1, Load(p), k3k4);
    p += 16;
    size -= 16;
  }
  // 128 bits to 64, then a Barrett reduction to 32.
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5k0, 0x00), t);
  t = _mm_and_si128(x1, mask);
  t = _mm_clmulepi64_si128(t, poly, 0x10);
  t = _mm_and_si128(t, mask);
  t = _mm_clmulepi64_si128(t, poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return uint32_t(_mm_extract_epi32(x1, 1));
}

bool HasFolding() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

// Forces the table path (tests compare both).

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef ZUB_CRC_FOLDING
  if (size >= 256 && !PortableCodeOnly() && HasFolding()) {
    size_t blocks = size & ~size_t(15);
    crc = Fold(crc, p, blocks);
    p += blocks;
    size -= blocks;
  }
#endif
  return SliceBy8(crc, p, size);
}

namespace {

uint32_t SliceBy8(uint32_t crc, const uint8_t* p, size_t size) {
  const auto& t = Tables().t;
  for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; --size, ++p)
    crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  for (; size >= 8; size -= 8, p += 8) {
    uint32_t lo, hi;
    memcpy(&lo, p, 4);
    memcpy(&hi, p + 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    lo = __builtin_bswap32(lo);
    hi = __builtin_bswap32(hi);
#endif
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; size > 0; --size, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace
