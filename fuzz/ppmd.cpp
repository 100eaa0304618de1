// Fuzzes PPMd blocks through the LZ decoder over a packed-data stream in memory.
// The fuzzer writes the first block header itself, from the first bytes, so the
// arena it asks for stays small (1 to 4 MB); the rest of the input is the range
// coder's data and whatever follows it (escape commands, LZ tables, further
// PPMd headers). The first nine bytes:
//   byte 0   bit 0: two entries, the second solid with the first; bit 1: the
//            header sets the escape code (byte 3); bits 2-3: the stream hands out
//            all it is asked for, or at most 16, 1 or 5 bytes per read
//   byte 1   the header's order bits (low five bits; 0 is order 1, which fails)
//   byte 2   the arena size in megabytes - 1 (low two bits)
//   byte 3   the escape code when bit 1 of byte 0 is set
//   byte 4-6 the unpacked size of each entry (24 bits, little-endian)
//   byte 7-8 where the first entry's data ends when there are two
// Properties: no crash, no hang, never more output than the unpacked size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/lz_decoder.h"
#include "fuzz_stream.h"
#include "platform/crc32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  static FuzzStream stream;
  static LzDecoder* decoder = [] {
    LzDecoder* d = new LzDecoder(&stream);
    d->SetWindow();
    return d;
  }();
  const size_t kChunks[4] = {0, 16, 1, 5};
  bool two = data[0] & 1;
  stream.chunk = kChunks[(data[0] >> 2) & 3];
  std::vector<uint8_t> first = {uint8_t(0xA0 | (data[1] & 0x1F)), uint8_t(data[2] & 3)};
  if (data[0] & 2) {
    first[0] |= 0x40;
    first.push_back(data[3]);
  }
  int64_t unpacked = int64_t(data[4]) | int64_t(data[5]) << 8 | int64_t(data[6]) << 16;
  size_t split = size_t(data[7]) | size_t(data[8]) << 8;
  data += 9;
  size -= 9;
  if (!two || split > size) split = size;
  first.insert(first.end(), data, data + split);

  for (int entry = 0; entry < (two ? 2 : 1); ++entry) {
    stream.data = entry == 0 ? first.data() : data + split;
    stream.size = entry == 0 ? first.size() : size - split;
    stream.written = 0;
    decoder->unpackedSize = unpacked;
    decoder->Decode(29, entry == 1);
    if (stream.written > unpacked) abort();  // output is clipped at the entry's size
    // The arena never exceeds what a header can ask for.
    if (decoder->ppm.Model().arena.arenaBytes > (kMaxArenaMegabytes << 20)) abort();
  }
  return 0;
}
