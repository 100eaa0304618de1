// Little-endian loads and stores and a 32-bit rotation shared by the ciphers.
#pragma once

#include <cstdint>
#include <cstring>

namespace crypto_bytes {

inline uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> ((32 - n) & 31)); }  // n in 0..31

inline uint32_t LoadLe(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void StoreLe(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  memcpy(p, &v, 4);
}

}  // namespace crypto_bytes
