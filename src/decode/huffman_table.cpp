// Building a canonical code and its quick table.
#include "decode/huffman_table.h"

#include <cstring>

void HuffmanTable::Build(const uint8_t* lengths, uint32_t count) {
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < count; ++i) ++lengthCount[lengths[i] & 15];
  memset(symbols, 0, sizeof symbols);
  lengthCount[0] = 0;
  limit[0] = 0;
  firstIndex[0] = 0;
  uint32_t nextIndex[16];
  nextIndex[0] = 0;
  uint32_t code = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) {
    code = (code + lengthCount[l]) * 2;
    uint32_t v = code << (15 - l);
    limit[l] = v > 0xFFFF ? 0xFFFF : v;
    firstIndex[l] = firstIndex[l - 1] + lengthCount[l - 1];
    nextIndex[l] = firstIndex[l];
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t l = lengths[i] & 15;
    if (l != 0) symbols[nextIndex[l]++] = uint16_t(i);
  }
  symbolCount = count;

  // A prefix is decided by its top bits when its lowest and highest inputs give
  // the same length of at most kQuickBits: lengths grow with the input, and for
  // such a length the symbol index depends only on those bits. The lengths are
  // found as the search finds them, walking up as the prefixes grow.
  constexpr uint32_t kLowBits = 16 - kQuickBits;
  uint32_t lowLength = 1, highLength = 1;
  for (uint32_t p = 0; p < (1u << kQuickBits); ++p) {
    uint32_t lo = p << kLowBits, hi = lo | (((1u << kLowBits) - 1) & 0xFFFE);
    while (lowLength < kMaxCodeLength && lo >= limit[lowLength]) ++lowLength;
    while (highLength < kMaxCodeLength && hi >= limit[highLength]) ++highLength;
    uint16_t entry = 0;
    if (lowLength == highLength && lowLength <= uint32_t(kQuickBits)) {
      uint32_t index = ((lo - limit[lowLength - 1]) >> (16 - lowLength)) + firstIndex[lowLength];
      uint32_t symbol = index < symbolCount ? symbols[index] : symbols[0];
      entry = uint16_t(symbol << 4 | lowLength);
    }
    quick[p] = entry;
  }
}
