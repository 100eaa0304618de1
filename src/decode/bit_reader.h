// BitReader: the MSB-first reader over the decoder's 32 KB input buffer. Bits
// are taken from the top of each byte downwards, bytes in increasing order.
//
// Nothing here checks bounds per read: the owner refills before the position can
// come near the end of the valid bytes (the margins of LzDecoder), and the buffer
// carries a few zeroed bytes past its 32,768 so that even a reader that ran past
// the valid data never leaves it. The whole-word peek reads four bytes where
// three hold the bits; the padding covers the fourth.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int32_t kInputSize = 32768;
constexpr int32_t kInputPadding = 64;  // zeroed bytes behind the buffer, never filled by a refill

class BitReader {
 public:
  BitReader();
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, not consumed: bits bitPos.. of the bytes at bytePos.
  uint32_t Peek16() const {
    uint32_t w;
    memcpy(&w, buffer + bytePos, 4);  // one load; the fourth byte is never used
    w = __builtin_bswap32(w);
    return ((w << bitPos) >> 16) & 0xFFFF;
  }
  void SkipBits(int n) {
    bitPos += n;
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  // An n-bit field, 0 <= n <= 16.
  uint32_t ReadBits(int n) {
    uint32_t v = Peek16() >> (16 - n);
    SkipBits(n);
    return v;
  }
  void AlignToByte() { SkipBits((8 - bitPos) & 7); }

  uint8_t* buffer;     // kInputSize bytes, then kInputPadding zero bytes
  int32_t bytePos = 0;  // the byte holding the next unread bit
  int32_t bitPos = 0;   // bits of that byte already consumed, 0..7
};
