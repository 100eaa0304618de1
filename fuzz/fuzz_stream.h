// The packed-data stream of the decoder fuzzers: hands out the input in pieces
// of at most `chunk` bytes (0: as much as asked), checks the decoder's side of
// the contract, and counts and checksums the output.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/decode_stream.h"
#include "platform/crc32.h"

class FuzzStream final : public DecodeStream {
 public:
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    if (count < 0 || count % 16 != 0) abort();  // decoders ask for whole 16-byte units
    size_t n = size < size_t(count) ? size : size_t(count);
    if (chunk != 0 && n > chunk) n = chunk;
    memcpy(buffer, data, n);
    data += n;
    size -= n;
    return int32_t(n);
  }
  void WriteUnpacked(const uint8_t* bytes, int32_t count) override {
    if (count < 0) abort();
    written += count;
    crc = Crc32Update(crc, bytes, size_t(count));
  }
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t chunk = 0;
  int64_t written = 0;
  uint32_t crc = 0xFFFFFFFF;
};
