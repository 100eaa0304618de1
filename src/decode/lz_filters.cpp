// Filter records of the LZ decoder and the write-out of the window. Filter
// records are not decoded yet: one stops the entry.
#include "decode/lz_decoder.h"

bool LzDecoder::ReadFilterFromLz() { return false; }

bool LzDecoder::ReadFilterFromPpm() { return false; }

void LzDecoder::ClearFilters() {}

void LzDecoder::FlushWindow() {
  WriteRange(flushPos, windowPos);
  flushPos = windowPos;
}
