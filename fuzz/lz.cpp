// Fuzzes the LZ decoder over a packed-data stream in memory. The first six
// bytes choose the parameters:
//   byte 0   bit 0: the data is two entries, the second solid with the first;
//            bit 1: version 36 instead of 29; bits 2-3: the stream hands out all
//            it is asked for, or at most 16, 1 or 5 bytes per read
//   byte 1-3 the unpacked size of each entry (24 bits, little-endian)
//   byte 4-5 where the first entry's data ends when there are two
// The rest is packed data. Properties: no crash, no hang, and never more
// output than the unpacked size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/lz_decoder.h"
#include "fuzz_stream.h"
#include "platform/crc32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static FuzzStream stream;
  static LzDecoder* decoder = [] {
    LzDecoder* d = new LzDecoder(&stream);
    d->SetWindow();
    d->filters.machine.runBudget = 100000;  // a looping filter program costs little; the rule stays the same
    return d;
  }();
  const size_t kChunks[4] = {0, 16, 1, 5};
  bool two = data[0] & 1;
  int version = (data[0] & 2) ? 36 : 29;
  stream.chunk = kChunks[(data[0] >> 2) & 3];
  int64_t unpacked = int64_t(data[1]) | int64_t(data[2]) << 8 | int64_t(data[3]) << 16;
  size_t split = size_t(data[4]) | size_t(data[5]) << 8;
  data += 6;
  size -= 6;
  if (!two || split > size) split = size;

  const uint8_t* parts[2] = {data, data + split};
  size_t sizes[2] = {split, size - split};
  for (int entry = 0; entry < (two ? 2 : 1); ++entry) {
    stream.data = parts[entry];
    stream.size = sizes[entry];
    stream.written = 0;
    decoder->unpackedSize = unpacked;
    decoder->Decode(version, entry == 1);
    if (stream.written > unpacked) abort();
    if (decoder->windowPos > kWindowMask || decoder->flushPos > kWindowSize) abort();
  }
  return 0;
}
