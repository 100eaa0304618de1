// Fuzzes whole LZ streams that carry filter records: record reading, the
// program table, the pending list and the write-out through filters. The
// first four bytes choose the parameters:
//   byte 0    bit 0: the data is two entries, the second solid with the first;
//             bits 1-2: the stream hands out all it is asked for, or at most
//             16, 1 or 5 bytes per read
//   byte 1-2  the unpacked size of each entry (16 bits, little-endian)
//   byte 3    where the first entry's data ends when there are two, in 64ths
// The rest is packed data. Properties: no crash, no hang, never more output
// than the unpacked size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/lz_decoder.h"
#include "fuzz_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static FuzzStream stream;
  static LzDecoder* decoder = [] {
    LzDecoder* d = new LzDecoder(&stream);
    d->SetWindow();
    d->filters.machine.runBudget = 100000;  // a looping program costs little; the rule stays the same
    return d;
  }();
  const size_t kChunks[4] = {0, 16, 1, 5};
  bool two = data[0] & 1;
  stream.chunk = kChunks[(data[0] >> 1) & 3];
  int64_t unpacked = int64_t(data[1]) | int64_t(data[2]) << 8;
  size_t split = (size - 4) * data[3] / 64;
  data += 4;
  size -= 4;
  if (!two || split > size) split = size;

  const uint8_t* parts[2] = {data, data + split};
  size_t sizes[2] = {split, size - split};
  for (int entry = 0; entry < (two ? 2 : 1); ++entry) {
    stream.data = parts[entry];
    stream.size = sizes[entry];
    stream.written = 0;
    decoder->unpackedSize = unpacked;
    decoder->Decode(29, entry == 1);
    if (stream.written > unpacked) abort();
    if (decoder->filters.pendingCount > kMaxPendingFilters || decoder->filters.heldBytes > kMaxFilterBytes + (4 << 20))
      abort();
  }
  return 0;
}
