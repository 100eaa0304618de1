// The fixed tables of the LZ format: length and distance slots, short-match
// slots and the layout of the 404 code lengths. Shared by the decoder and by
// zubpak's encoder.
#pragma once

#include <cstdint>

constexpr uint32_t kWindowSize = 0x400000;  // the 4 MB window of the format
constexpr uint32_t kWindowMask = 0x3FFFFF;
static_assert(kWindowSize == kWindowMask + 1);

// Alphabets of the five code tables, and where each one's lengths sit among the
// 404 lengths of a table set.
constexpr int kMainSymbols = 299;
constexpr int kDistanceSymbols = 60;
constexpr int kLowDistanceSymbols = 17;
constexpr int kRepeatSymbols = 28;
constexpr int kBitLengthSymbols = 20;
constexpr int kMainOffset = 0;
constexpr int kDistanceOffset = kMainOffset + kMainSymbols;                // 299
constexpr int kLowDistanceOffset = kDistanceOffset + kDistanceSymbols;     // 359
constexpr int kRepeatOffset = kLowDistanceOffset + kLowDistanceSymbols;    // 376
constexpr int kTableLengths = kRepeatOffset + kRepeatSymbols;              // 404
static_assert(kTableLengths == 404);

// Main-table symbols.
constexpr uint32_t kSymbolEndBlock = 256;
constexpr uint32_t kSymbolFilter = 257;
constexpr uint32_t kSymbolRepeatLast = 258;
constexpr uint32_t kSymbolCached = 259;  // 259..262: distanceCache[0..3]
constexpr uint32_t kSymbolShort = 263;   // 263..270: length 2, short distance slots
constexpr uint32_t kSymbolLong = 271;    // 271..298: long-match length slots
constexpr uint32_t kLowDistanceRepeat = 16;  // low-distance symbol: reuse the last low bits 16 times

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: for b = 0..18, kDistanceBitCounts[b] slots with b extra bits,
// each base the running sum of the sizes before it.
struct DistanceSlots {
  uint32_t base[60];
  uint8_t bits[60];
};
constexpr DistanceSlots MakeDistanceSlots() {
  constexpr uint8_t kDistanceBitCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlots t{};
  uint32_t slot = 0, sum = 0;
  for (uint32_t b = 0; b < 19; ++b)
    for (uint32_t k = 0; k < kDistanceBitCounts[b]; ++k) {
      t.bits[slot] = uint8_t(b);
      t.base[slot++] = sum;
      sum += 1u << b;
    }
  return t;
}
inline constexpr DistanceSlots kDistanceSlots = MakeDistanceSlots();
static_assert(kDistanceSlots.base[59] == 3932160 && kDistanceSlots.bits[59] == 18);
static_assert(kDistanceSlots.base[34] == 131072 && kDistanceSlots.bits[33] == 15);
