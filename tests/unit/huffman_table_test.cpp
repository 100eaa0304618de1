// Canonical Huffman tables: the canonical search and the quick table must agree
// for every input, including codes that are not complete, and the encoder's
// codes must decode to their symbols.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/huffman_table.h"
#include "zubpak/encode/bit_writer.h"
#include "zubpak/encode/lz_codes.h"

namespace {

// Decodes with a reader over the 16-bit input v (followed by zeros); returns
// the symbol and the bits consumed.
uint32_t DecodeInput(const HuffmanTable& table, uint32_t v, int* consumed) {
  BitReader reader;
  reader.buffer[0] = uint8_t(v >> 8);
  reader.buffer[1] = uint8_t(v);
  reader.buffer[2] = reader.buffer[3] = 0;
  reader.bytePos = reader.bitPos = 0;
  uint32_t s = table.Decode(reader);
  *consumed = reader.bytePos * 8 + reader.bitPos;
  return s;
}

TEST(HuffmanTable, AllZeroLengthsDecodeSymbolZeroAndTake15Bits) {
  uint8_t lengths[20] = {};
  HuffmanTable table;
  table.Build(lengths, 20);
  for (uint32_t v : {0x0000u, 0x1234u, 0x8000u, 0xFFFFu}) {
    int consumed;
    EXPECT_EQ(0u, DecodeInput(table, v, &consumed)) << v;
    EXPECT_EQ(15, consumed);
  }
}

TEST(HuffmanTable, SingleLengthOneSymbolAndWhatTheOtherHalfDecodesTo) {
  uint8_t lengths[10] = {};
  lengths[5] = 1;
  HuffmanTable table;
  table.Build(lengths, 10);
  int consumed;
  EXPECT_EQ(5u, DecodeInput(table, 0x0000, &consumed));
  EXPECT_EQ(1, consumed);
  EXPECT_EQ(5u, DecodeInput(table, 0x7FFF, &consumed));
  EXPECT_EQ(1, consumed);
  // A leading 1 takes 15 bits; index 1 is a zero-filled entry (symbol 0) ...
  EXPECT_EQ(0u, DecodeInput(table, 0x8000, &consumed));
  EXPECT_EQ(15, consumed);
  // ... and an index past the symbol count decodes as symbols[0].
  EXPECT_EQ(5u, DecodeInput(table, 0xFFFE, &consumed));
  EXPECT_EQ(15, consumed);
}

TEST(HuffmanTable, LowestInputBitIsIgnored) {
  uint8_t lengths[4] = {15, 15, 0, 0};
  HuffmanTable table;
  table.Build(lengths, 4);
  int a, b;
  EXPECT_EQ(DecodeInput(table, 0x0000, &a), DecodeInput(table, 0x0001, &b));
  EXPECT_EQ(a, b);
}

// The quick table gives the search's result for every input, on complete,
// incomplete and over-full codes alike.
TEST(HuffmanTable, QuickTableAgreesWithTheSearchForEveryInput) {
  std::mt19937 gen(7);
  for (int round = 0; round < 24; ++round) {
    int n = 1 + int(gen() % kMaxTableSymbols);
    std::vector<uint8_t> lengths(static_cast<size_t>(n));
    int maxLen = 1 + int(gen() % 15);
    for (auto& l : lengths) l = gen() % 3 == 0 ? 0 : uint8_t(1 + gen() % maxLen);
    HuffmanTable table;
    table.Build(lengths.data(), uint32_t(n));
    for (uint32_t v = 0; v < 0x10000; ++v) {
      uint32_t length, symbol;
      table.Search(v & 0xFFFE, &length, &symbol);
      int consumed;
      uint32_t got = DecodeInput(table, v, &consumed);
      ASSERT_EQ(symbol, got) << "round " << round << " input " << v;
      ASSERT_EQ(int(length), consumed) << "round " << round << " input " << v;
    }
  }
}

// Every prefix whose top bits alone decide the length (at most kQuickBits) and
// the symbol has its quick entry: none is left to the search.
TEST(HuffmanTable, QuickTableDecidesEveryPrefixItCan) {
  std::mt19937 gen(13);
  constexpr uint32_t kLowBits = 16 - kQuickBits;
  for (int round = 0; round < 64; ++round) {
    int n = 1 + int(gen() % kMaxTableSymbols);
    std::vector<uint8_t> lengths(static_cast<size_t>(n));
    int maxLen = 1 + int(gen() % 15);
    for (auto& l : lengths) l = gen() % 3 == 0 ? 0 : uint8_t(1 + gen() % maxLen);
    HuffmanTable table;
    table.Build(lengths.data(), uint32_t(n));
    for (uint32_t p = 0; p < (1u << kQuickBits); ++p) {
      uint32_t loLength, hiLength, loSymbol, hiSymbol;
      table.Search(p << kLowBits, &loLength, &loSymbol);
      table.Search((p << kLowBits | ((1u << kLowBits) - 1)) & 0xFFFE, &hiLength, &hiSymbol);
      bool decided = loLength == hiLength && loLength <= uint32_t(kQuickBits);
      ASSERT_EQ(decided, table.quick[p] != 0) << "round " << round << " prefix " << p;
      if (decided) {
        ASSERT_EQ(table.quick[p], QuickEntry(loSymbol, loLength)) << "round " << round;
      }
    }
  }
}

// The search starts past the quick table's lengths where the input is beyond
// their limits; it must still find what the plain rule finds (the smallest
// length whose limit lies above the input). Odd rounds take codes that keep
// Kraft's inequality (complete or not), where inputs reach every length's
// limits; even rounds over-full ones, whose limits are clamped.
TEST(HuffmanTable, SearchFindsThePlainRulesLength) {
  std::mt19937 gen(23);
  for (int round = 0; round < 24; ++round) {
    int n = 1 + int(gen() % kMaxTableSymbols);
    std::vector<uint8_t> lengths(static_cast<size_t>(n));
    int maxLen = 1 + int(gen() % 15);
    for (auto& l : lengths) l = gen() % 4 == 0 ? 0 : uint8_t(1 + gen() % maxLen);
    auto kraft = [&] {
      uint32_t sum = 0;
      for (uint8_t l : lengths)
        if (l != 0) sum += 1u << (15 - l);
      return sum;
    };
    while (round % 2 == 1 && kraft() > 1u << 15) {
      uint8_t& l = lengths[gen() % lengths.size()];
      if (l != 0 && l < 15) ++l;
    }
    HuffmanTable table;
    table.Build(lengths.data(), uint32_t(n));
    for (uint32_t v = 0; v < 0x10000; v += 2) {
      uint32_t l = 1;
      while (l < 15 && v >= table.limit[l]) ++l;
      uint32_t index = ((v - table.limit[l - 1]) >> (16 - l)) + table.firstIndex[l];
      uint32_t expected = index < uint32_t(n) ? table.symbols[index] : table.symbols[0];
      uint32_t length, symbol;
      table.Search(v, &length, &symbol);
      ASSERT_EQ(l, length) << "round " << round << " input " << v;
      ASSERT_EQ(expected, symbol) << "round " << round << " input " << v;
    }
  }
}

// The fast entries the LZ decoder's fast loop reads: where the quick table
// decides a prefix, its symbol's base (any per-symbol values, here with extra
// bit counts up to the most a distance slot has) plus the code length, so the
// low bits count code and extra bits together; 0 wherever the search decides.
// A table built without bases leaves them untouched.
TEST(HuffmanTable, FastEntriesFollowTheQuickTable) {
  std::mt19937 gen(19);
  for (int round = 0; round < 48; ++round) {
    int n = 1 + int(gen() % kMaxTableSymbols);
    std::vector<uint8_t> lengths(static_cast<size_t>(n));
    int maxLen = 1 + int(gen() % 15);
    for (auto& l : lengths) l = gen() % 3 == 0 ? 0 : uint8_t(1 + gen() % maxLen);
    std::vector<uint32_t> bases(static_cast<size_t>(n));
    std::vector<uint32_t> extraBits(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      extraBits[size_t(i)] = gen() % (kMaxFastExtraBits + 1);
      bases[size_t(i)] = FastBase(gen() % (kMaxFastValue + 1), extraBits[size_t(i)]);
    }
    HuffmanTable table;
    memset(table.fast, 0xA5, sizeof table.fast);  // what an earlier table set left
    table.Build(lengths.data(), uint32_t(n), bases.data());
    for (uint32_t p = 0; p < (1u << kQuickBits); ++p) {
      uint32_t q = table.quick[p];
      uint32_t expected = q == 0 ? 0 : bases[q >> kQuickSymbolShift] + (q & kQuickLengthMask);
      ASSERT_EQ(expected, table.fast[p]) << "round " << round << " prefix " << p;
      if (q != 0) {
        uint32_t e = table.fast[p];
        uint32_t symbol = q >> kQuickSymbolShift;
        ASSERT_EQ((q & kQuickLengthMask) + extraBits[symbol], e & kFastConsumeMask);
        ASSERT_EQ((1u << extraBits[symbol]) - 1, e >> kFastMaskShift & kFastExtraMask);
        ASSERT_EQ(bases[symbol] >> kFastValueShift, e >> kFastValueShift);
      }
    }
    HuffmanTable plain;
    plain.fast[5] = 77;
    plain.Build(lengths.data(), uint32_t(n));
    ASSERT_EQ(77u, plain.fast[5]);
  }
}

// Length-limited codes from counts, written with the canonical codes, decode back.
TEST(HuffmanTable, EncoderCodesDecodeToTheirSymbols) {
  std::mt19937 gen(11);
  const struct {
    int symbols;
    int maxLength;
    bool skewed;  // counts spread over many orders of magnitude: needs the length limit
  } kCases[] = {{2, 15, false}, {20, 15, false}, {60, 15, true}, {299, 15, true}, {299, 15, false}, {28, 7, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.symbols);
    std::vector<uint32_t> counts(static_cast<size_t>(c.symbols));
    for (int i = 0; i < c.symbols; ++i) counts[size_t(i)] = c.skewed ? (1u << (i % 28)) : 1 + gen() % 1000;
    std::vector<uint8_t> lengths(static_cast<size_t>(c.symbols));
    BuildCodeLengths(counts.data(), c.symbols, c.maxLength, lengths.data());
    double kraft = 0;
    for (uint8_t l : lengths) {
      ASSERT_GE(l, 1);
      ASSERT_LE(l, c.maxLength);
      kraft += 1.0 / double(1 << l);
    }
    EXPECT_LE(kraft, 1.0);
    std::vector<uint16_t> codes(static_cast<size_t>(c.symbols));
    AssignCodes(lengths.data(), c.symbols, codes.data());
    HuffmanTable table;
    table.Build(lengths.data(), uint32_t(c.symbols));
    BitWriter writer;
    std::vector<uint32_t> sent;
    for (int k = 0; k < 2000; ++k) {
      uint32_t s = gen() % uint32_t(c.symbols);
      sent.push_back(s);
      writer.Put(codes[s], lengths[s]);
    }
    std::vector<uint8_t> bytes = writer.Bytes();
    bytes.resize(bytes.size() + 4);
    ASSERT_LE(bytes.size(), size_t(kInputSize));
    BitReader reader;
    memcpy(reader.buffer, bytes.data(), bytes.size());
    for (uint32_t s : sent) ASSERT_EQ(s, table.Decode(reader));
  }
}

TEST(HuffmanTable, SingleUsedSymbolGetsLengthOne) {
  uint32_t counts[5] = {0, 0, 9, 0, 0};
  uint8_t lengths[5];
  BuildCodeLengths(counts, 5, 15, lengths);
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0, 0}), std::vector<uint8_t>(lengths, lengths + 5));
}

}  // namespace
