// Helpers of the LZ tests: a DecodeStream over bytes in memory that records
// what the decoder asks and writes, and a one-call decode.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"

namespace test {

class MemoryDecodeStream : public DecodeStream {
 public:
  explicit MemoryDecodeStream(std::vector<uint8_t> packed = {}) : packed_(std::move(packed)) {}

  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    requests.push_back(count);
    if (failAfter >= 0 && int(requests.size()) > failAfter) return -1;
    size_t n = std::min<size_t>(size_t(count), packed_.size() - at_);
    if (chunk > 0 && n > chunk) n = chunk;
    if (n > 0) memcpy(buffer, packed_.data() + at_, n);
    at_ += n;
    return int32_t(n);
  }
  void WriteUnpacked(const uint8_t* data, int32_t count) override {
    writes.push_back(count);
    if (count > 0) out.insert(out.end(), data, data + count);
  }
  // The next entry's packed data (a solid sequence reads one after the other).
  void SetPacked(std::vector<uint8_t> packed) {
    packed_ = std::move(packed);
    at_ = 0;
  }

  size_t chunk = 0;    // at most this many bytes per read; 0: as many as asked
  int failAfter = -1;  // reads after this many fail with -1
  std::vector<int32_t> requests;
  std::vector<int32_t> writes;
  std::vector<uint8_t> out;

 private:
  std::vector<uint8_t> packed_;
  size_t at_ = 0;
};

inline std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A fresh decoder over the bytes; the output of one entry.
inline std::vector<uint8_t> DecodeEntry(const std::vector<uint8_t>& packed, int64_t unpackedSize,
                                        int version = 29) {
  MemoryDecodeStream stream(packed);
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = unpackedSize;
  decoder.Decode(version, false);
  return stream.out;
}

}  // namespace test
