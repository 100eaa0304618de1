// DecodeStream: all a decoder knows of the world. It pulls packed bytes and
// pushes decoded bytes; the extraction's packed-data stream, a test or a fuzzer
// stands behind it.
#pragma once

#include <cstdint>

class DecodeStream {
 public:
  // Up to count bytes into buffer: the number handed out, 0 at the end of the
  // packed data, -1 on a read failure. Never more than asked. Decoders ask for
  // multiples of 16 bytes, so decryption in 16-byte units stays aligned.
  virtual int32_t ReadPacked(uint8_t* buffer, int32_t count) = 0;
  // Takes decoded bytes; any count, always returns.
  virtual void WriteUnpacked(const uint8_t* data, int32_t count) = 0;

 protected:
  ~DecodeStream() = default;
};

// Bad data ends the entry: the check fails the current operation, and the
// caller's CRC comparison reports the damage.
#define DECODE_CHECK(c)        \
  do {                         \
    if (!(c)) [[unlikely]]     \
      return false;            \
  } while (0)
