// Building a canonical code and its quick table.
#include "decode/huffman_table.h"

#include <cstring>

namespace {

// n copies of v, eight bytes per store where the run allows (the runs of
// short codes fill most of a quick table).
template <class T>
void Fill(T* p, uint32_t n, T v) {
  static_assert(8 % sizeof(T) == 0);
  constexpr uint32_t kPerWord = 8 / sizeof(T);
  T word[kPerWord];
  for (T& w : word) w = v;
  uint32_t i = 0;
  for (; i + kPerWord <= n; i += kPerWord) memcpy(p + i, word, 8);
  for (; i < n; ++i) p[i] = v;
}

}  // namespace

void HuffmanTable::Build(const uint8_t* lengths, uint32_t count, const uint32_t* fastBase) {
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
  // the same length of at most kQuickBits: lengths grow with the input (limit
  // never decreases), so for each such length l the prefixes decided by it are
  // those whose lowest input is at least limit[l - 1] and whose highest input is
  // below limit[l], and among them the symbol index depends only on the top l
  // bits. Filled length by length, as the search would find them; every other
  // prefix stays 0 ("search").
  constexpr uint32_t kLowBits = 16 - kQuickBits;
  constexpr uint32_t kHighInput = ((1u << kLowBits) - 1) & 0xFFFE;  // the highest input's low bits
  memset(quick, 0, sizeof quick);
  if (fastBase != nullptr) memset(fast, 0, sizeof fast);
  for (uint32_t l = 1; l <= uint32_t(kQuickBits); ++l) {
    uint32_t low = l == 1 ? 0 : limit[l - 1];
    uint32_t first = (low + (1u << kLowBits) - 1) >> kLowBits;  // lowest input >= low
    // highest input < limit[l]: p << kLowBits | kHighInput < limit[l]
    uint32_t end = limit[l] > kHighInput ? ((limit[l] - kHighInput - 1) >> kLowBits) + 1 : 0;
    if (end > (1u << kQuickBits)) end = 1u << kQuickBits;
    // One code covers a run of 2^(kQuickBits - l) prefixes; low (a limit, so a
    // multiple of 2^(16 - l + 1)) starts a run.
    const uint32_t run = 1u << (kQuickBits - l);
    for (uint32_t p = first; p < end; p += run) {
      uint32_t index = (((p << kLowBits) - low) >> (16 - l)) + firstIndex[l];
      uint32_t symbol = index < symbolCount ? symbols[index] : symbols[0];
      uint16_t entry = QuickEntry(symbol, l);
      uint32_t runEnd = p + run < end ? p + run : end;
      Fill(quick + p, runEnd - p, entry);
      if (fastBase != nullptr) Fill(fast + p, runEnd - p, fastBase[symbol] + l);
    }
  }
}
