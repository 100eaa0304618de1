// SHA-1 compression and padding. Blocks are compressed either where they lie
// (the caller's bytes become the working area, as the key derivation of older
// archives requires) or in the context's own workspace (so that hashes on
// several threads never share one). The portable compression keeps
// the 16-word circular schedule in registers and writes it back to the working
// area at the end; on x86 processors with the SHA extensions a second
// compression computes the same schedule four words at a time.
#include "crypto/sha1.h"
#include "platform/cpu_features.h"

#include "crypto/byte_order.h"
#include "platform/base.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZUB_SHA_NI 1
#endif


namespace {

using crypto_bytes::LoadLe;
using crypto_bytes::Rotl;
using crypto_bytes::StoreLe;

// The 80 rounds over the working area; afterwards the area holds W[64..79].
void CompressPortable(uint32_t h[5], uint8_t* area) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = __builtin_bswap32(LoadLe(area + 4 * i));
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#define ZUB_SCHEDULE(i) \
  (w[(i) & 15] = Rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
#define ZUB_ROUND(f, k, wi)                     \
  do {                                          \
    uint32_t t = Rotl(a, 5) + (f) + e + (k) + (wi); \
    e = d;                                      \
    d = c;                                      \
    c = Rotl(b, 30);                            \
    b = a;                                      \
    a = t;                                      \
  } while (0)
  for (int i = 0; i < 16; ++i) ZUB_ROUND((b & c) | (~b & d), 0x5A827999u, w[i]);
  for (int i = 16; i < 20; ++i) ZUB_ROUND((b & c) | (~b & d), 0x5A827999u, ZUB_SCHEDULE(i));
  for (int i = 20; i < 40; ++i) ZUB_ROUND(b ^ c ^ d, 0x6ED9EBA1u, ZUB_SCHEDULE(i));
  for (int i = 40; i < 60; ++i) ZUB_ROUND((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, ZUB_SCHEDULE(i));
  for (int i = 60; i < 80; ++i) ZUB_ROUND(b ^ c ^ d, 0xCA62C1D6u, ZUB_SCHEDULE(i));
#undef ZUB_ROUND
#undef ZUB_SCHEDULE
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  for (int i = 0; i < 16; ++i) StoreLe(area + 4 * i, w[i]);
}

#ifdef ZUB_SHA_NI
#if defined(__i386__)  // a 4-byte aligned stack on 32-bit Windows: realign
#define ZUB_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3"), force_align_arg_pointer))
#else
#define ZUB_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#endif

// The same compression with the SHA instructions. The message registers hold
// four schedule words each, most significant word first; the last four hold
// W[64..79], which are written back to the working area.
ZUB_SHA_TARGET void CompressSha(uint32_t h[5], uint8_t* area) {
  const __m128i swapBytes = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);
  const __m128i abcdSaved = abcd, eSaved = e0;
  __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area)), swapBytes);
  __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area + 16)), swapBytes);
  __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area + 32)), swapBytes);
  __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area + 48)), swapBytes);
  __m128i e1;
  // Rounds 0..15 use the loaded words; each later group of four computes its
  // schedule words from the previous sixteen.
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  e1 = _mm_sha1nexte_epu32(e1, m1);
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
  e0 = _mm_sha1nexte_epu32(e0, m2);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  e1 = _mm_sha1nexte_epu32(e1, m3);
  e0 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
#define ZUB_NEXT(mA, mB, mC, mD) mA = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(mA, mB), mC), mD)
  // Each step: the new words replace the oldest register, then four rounds.
  ZUB_NEXT(m0, m1, m2, m3);  // W16..19
  e1 = _mm_sha1nexte_epu32(e0, m0); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
  ZUB_NEXT(m1, m2, m3, m0);  // W20..23
  e0 = _mm_sha1nexte_epu32(e0, m1); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 1);
  ZUB_NEXT(m2, m3, m0, m1);  // W24..27
  e1 = _mm_sha1nexte_epu32(e1, m2); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
  ZUB_NEXT(m3, m0, m1, m2);  // W28..31
  e0 = _mm_sha1nexte_epu32(e0, m3); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 1);
  ZUB_NEXT(m0, m1, m2, m3);  // W32..35
  e1 = _mm_sha1nexte_epu32(e1, m0); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 1);
  ZUB_NEXT(m1, m2, m3, m0);  // W36..39
  e0 = _mm_sha1nexte_epu32(e0, m1); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 1);
  ZUB_NEXT(m2, m3, m0, m1);  // W40..43
  e1 = _mm_sha1nexte_epu32(e1, m2); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 2);
  ZUB_NEXT(m3, m0, m1, m2);  // W44..47
  e0 = _mm_sha1nexte_epu32(e0, m3); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
  ZUB_NEXT(m0, m1, m2, m3);  // W48..51
  e1 = _mm_sha1nexte_epu32(e1, m0); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 2);
  ZUB_NEXT(m1, m2, m3, m0);  // W52..55
  e0 = _mm_sha1nexte_epu32(e0, m1); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 2);
  ZUB_NEXT(m2, m3, m0, m1);  // W56..59
  e1 = _mm_sha1nexte_epu32(e1, m2); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 2);
  ZUB_NEXT(m3, m0, m1, m2);  // W60..63
  e0 = _mm_sha1nexte_epu32(e0, m3); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
  ZUB_NEXT(m0, m1, m2, m3);  // W64..67
  e1 = _mm_sha1nexte_epu32(e1, m0); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
  ZUB_NEXT(m1, m2, m3, m0);  // W68..71
  e0 = _mm_sha1nexte_epu32(e0, m1); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
  ZUB_NEXT(m2, m3, m0, m1);  // W72..75
  e1 = _mm_sha1nexte_epu32(e1, m2); e0 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
  ZUB_NEXT(m3, m0, m1, m2);  // W76..79
  e0 = _mm_sha1nexte_epu32(e0, m3); e1 = abcd; abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
#undef ZUB_NEXT
  e1 = _mm_sha1nexte_epu32(e1, eSaved);
  abcd = _mm_add_epi32(abcd, abcdSaved);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = uint32_t(_mm_extract_epi32(e1, 3));
  // Registers hold words most significant first: reverse the order of the four
  // words in each to get position k = W[64 + k] as native words.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(area), _mm_shuffle_epi32(m0, 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(area + 16), _mm_shuffle_epi32(m1, 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(area + 32), _mm_shuffle_epi32(m2, 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(area + 48), _mm_shuffle_epi32(m3, 0x1B));
}

// Asked of the processor directly: not every compiler's __builtin_cpu_supports
// knows the SHA extensions.
bool DetectShaInstructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

bool HasShaInstructions() {
  static const bool has = DetectShaInstructions();
  return has;
}
#endif

inline void Compress(uint32_t h[5], uint8_t* area) {
#ifdef ZUB_SHA_NI
  if (!PortableCodeOnly() && HasShaInstructions()) {
    CompressSha(h, area);
    return;
  }
#endif
  CompressPortable(h, area);
}

}  // namespace

void Sha1Init(Sha1Context* context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  context->state[4] = 0xC3D2E1F0u;
  context->countLow = 0;
  context->countHigh = 0;
}

void Sha1Transform(Sha1Context* context, uint8_t block[64], bool preserveInput) {
  uint8_t* area = block;
  if (preserveInput) {
    memcpy(context->workspace, block, 64);
    area = context->workspace;
  }
  Compress(context->state, area);
}

void Sha1Update(Sha1Context* context, uint8_t* data, uint32_t count, bool preserveInput) {
  uint32_t index = (context->countLow >> 3) & 63;
  uint32_t low = context->countLow + (count << 3);
  if (low < context->countLow) ++context->countHigh;
  context->countLow = low;
  context->countHigh += count >> 29;
  uint32_t i = 0;
  if (index + count >= 64) {
    i = 64 - index;
    memcpy(context->buffer + index, data, i);
    Sha1Transform(context, context->buffer, preserveInput);
    for (; i + 64 <= count; i += 64) Sha1Transform(context, data + i, preserveInput);
    index = 0;
  }
  if (i < count) memcpy(context->buffer + index, data + i, count - i);
}

void Sha1Final(Sha1Context* context, uint32_t digest[5], bool preserveInput) {
  uint8_t length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = uint8_t(context->countHigh >> (24 - 8 * i));
    length[4 + i] = uint8_t(context->countLow >> (24 - 8 * i));
  }
  uint8_t pad = 0x80;
  Sha1Update(context, &pad, 1, preserveInput);
  pad = 0;
  while ((context->countLow & 0x1F8) != 0x1C0) Sha1Update(context, &pad, 1, preserveInput);
  Sha1Update(context, length, 8, preserveInput);
  for (int i = 0; i < 5; ++i) digest[i] = context->state[i];
  SecureWipe(context, sizeof *context);  // the workspace with it
  SecureWipe(length, sizeof length);
  SecureWipe(&pad, sizeof pad);
}
