// Pieces the benchmarks share: timing, medians, a packed-data stream over
// memory, whole-file reads and the xz peer.
#pragma once

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef ZUB_HAVE_LZMA
#include <lzma.h>
#endif

#include "decode/decode_stream.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] inline void Fail(const char* what) {
  fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
  abort();
}

inline bool HasSuffix(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The whole file; empty when it cannot be read.
inline Bytes ReadAll(const std::string& path) {
  Bytes data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

// Hands out `in` and writes the output to `out`, which must have room for it.
class MemoryStream final : public DecodeStream {
 public:
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    size_t n = std::min(size_t(count), in->size() - at);
    memcpy(buffer, in->data() + at, n);
    at += n;
    return int32_t(n);
  }
  void WriteUnpacked(const uint8_t* data, int32_t count) override {
    memcpy(out + written, data, size_t(count));
    written += size_t(count);
  }
  const Bytes* in = nullptr;
  size_t at = 0;
  uint8_t* out = nullptr;
  size_t written = 0;
};

#ifdef ZUB_HAVE_LZMA
inline Bytes Xz9(const Bytes& data) {
  Bytes z(lzma_stream_buffer_bound(data.size()));
  size_t n = 0;
  if (lzma_easy_buffer_encode(9, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), z.data(), &n, z.size()) !=
      LZMA_OK)
    Fail("xz compress failed");
  z.resize(n);
  return z;
}
#endif

}  // namespace bench
