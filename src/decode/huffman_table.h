// HuffmanTable: a canonical Huffman code built from 4-bit code lengths, and the
// decoding of one symbol from a BitReader.
//
// The canonical rule decides every result, including those of codes that are
// not complete: a 16-bit window of the input is compared with the left-justified
// limits of each length. To avoid the search for the common short codes, a
// 1024-entry table indexed by the top kQuickBits (10) bits holds the answer wherever those
// bits alone decide it (the length is at most 10 and is the same for every input
// with that prefix); every other prefix takes the search. The table is filled from
// the same limits the search compares with, so both ways give the same symbol
// and length (a test checks every input).
#pragma once

#include <cstdint>

#include "decode/bit_reader.h"

constexpr int kMaxCodeLength = 15;
constexpr int kQuickBits = 10;
constexpr int kMaxTableSymbols = 299;  // the main table's alphabet, the largest
// A quick entry holds the length in its low six bits (two of them always 0) and
// the symbol above: a 64-bit shift by the whole entry consumes the code, as x86
// takes a shift count modulo 64, with no masking in between.
constexpr int kQuickSymbolShift = 6;
constexpr uint32_t kQuickLengthMask = (1u << kQuickSymbolShift) - 1;
static_assert(kMaxTableSymbols << kQuickSymbolShift <= 0xFFFF && kQuickBits <= int(kQuickLengthMask));
constexpr uint16_t QuickEntry(uint32_t symbol, uint32_t length) {
  return uint16_t(symbol << kQuickSymbolShift | length);
}

// The LZ decoder's fast loop reads a wider entry (FastEntry) for the tables
// whose symbols are followed by extra bits: a small value for the symbol (a
// literal byte, a length base, a distance slot, or the symbol itself), the mask
// of those extra bits, and the count of all bits the symbol takes, code and
// extra bits together, so that one shift consumes both and one AND takes the
// extra bits from the consumed ones. Layout, from the lowest bit:
//   bits 0..5    code length + extra bits (at most 15 + 14)
//   bits 6..19   mask of the extra bits (2^n - 1, n = 0..14), read just behind the code
//   bits 20..31  value (0..4095)
// The owner gives each symbol's FastBase; an entry is that plus the code
// length, and 0 where the quick entry is 0 ("search").
constexpr int kFastMaskShift = 6;
constexpr int kFastValueShift = 20;
constexpr uint32_t kFastConsumeMask = (1u << kFastMaskShift) - 1;
constexpr uint32_t kMaxFastExtraBits = kFastValueShift - kFastMaskShift;  // 14
constexpr uint32_t kFastExtraMask = (1u << kMaxFastExtraBits) - 1;
constexpr uint32_t kMaxFastValue = (1u << (32 - kFastValueShift)) - 1;
static_assert(kMaxCodeLength + kMaxFastExtraBits <= int(kFastConsumeMask));
constexpr uint32_t FastBase(uint32_t value, uint32_t extraBits) {
  return value << kFastValueShift | ((1u << extraBits) - 1) << kFastMaskShift | extraBits;
}

struct HuffmanTable {
  uint32_t symbolCount = 0;
  uint32_t limit[16] = {};       // limit[L]: first left-justified code past the codes of length <= L
  uint32_t firstIndex[16] = {};  // index in symbols of the first symbol of length L
  uint16_t symbols[kMaxTableSymbols] = {};  // symbols with a code, by length, then by value
  // Layout of an entry: QuickEntry(symbol, length); 0 means "search".
  uint16_t quick[1 << kQuickBits] = {};
  // Filled only when Build is given fastBase: fastBase[symbol] + length where
  // quick holds QuickEntry(symbol, length), else 0.
  uint32_t fast[1 << kQuickBits] = {};

  // Builds the code from count lengths (count <= kMaxTableSymbols), and the
  // fast entries when fastBase (count entries) is given.
  void Build(const uint8_t* lengths, uint32_t count, const uint32_t* fastBase = nullptr);

  // The length and symbol index of the 16-bit input v (lowest bit clear), by
  // the canonical rule.
  void Search(uint32_t v, uint32_t* length, uint32_t* symbol) const {
    // The limits never decrease, so past limit[kQuickBits] (where inputs go
    // that the quick table could not decide) no shorter length can match.
    uint32_t l = v >= limit[kQuickBits] ? kQuickBits + 1 : 1;
    while (l < kMaxCodeLength && v >= limit[l]) ++l;
    uint32_t index = ((v - limit[l - 1]) >> (16 - l)) + firstIndex[l];
    *length = l;
    *symbol = index < symbolCount ? symbols[index] : symbols[0];
  }

  // The symbol coded at the top of the 16-bit input v, and its code length.
  // Every bit reader decodes through this lookup (the LZ decoder's fast loop
  // reads the quick entry itself first and comes here only for the search).
  [[gnu::always_inline]] uint32_t Lookup(uint32_t v, uint32_t* length) const {
    v &= 0xFFFE;
    uint32_t e = quick[v >> (16 - kQuickBits)];
    if (e != 0) [[likely]] {
      *length = e & kQuickLengthMask;
      return e >> kQuickSymbolShift;
    }
    uint32_t symbol;
    Search(v, length, &symbol);
    return symbol;
  }

  // Decodes one symbol and consumes its code.
  uint32_t Decode(BitReader& reader) const {
    uint32_t length;
    uint32_t symbol = Lookup(reader.Peek16(), &length);
    reader.SkipBits(int(length));
    return symbol;
  }
};
