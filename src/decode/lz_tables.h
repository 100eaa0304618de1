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
constexpr int32_t kLowDistanceRepeats = 15;  // further matches that reuse them after the first
// Long-match distance slots from kLowCodedSlot on take their low kLowDistanceBits
// bits from the low-distance table, the rest as plain bits.
constexpr uint32_t kLowCodedSlot = 10;
constexpr uint32_t kLowDistanceBits = 4;

// Match lengths: a long match's length slot counts from 3, a cached match's from
// 2, and a short match is 2 long. Far long matches are longer by one from
// kLongerDistance and by two from kLongestDistance on.
constexpr uint32_t kLongMatchMin = 3;
constexpr uint32_t kCachedMatchMin = 2;
constexpr uint32_t kShortMatchLength = 2;
constexpr uint32_t kLongerDistance = 0x2000;
constexpr uint32_t kLongestDistance = 0x40000;
constexpr uint32_t DistanceLengthBonus(uint32_t distance) {
  return uint32_t(distance >= kLongerDistance) + uint32_t(distance >= kLongestDistance);
}

// A PPMd block's first byte (bit 7 set marks the block as PPMd, where an LZ table
// set has it clear): 0x20 starts a new model of order (flags & 0x1F) + 1 with
// the arena size byte after it; 0x40 gives a new escape code.
constexpr uint32_t kPpmBlockFlag = 0x80;
constexpr uint32_t kPpmNewEscape = 0x40;
constexpr uint32_t kPpmRestart = 0x20;
constexpr uint32_t kPpmOrderMask = 0x1F;

// The command byte after the escape code in a PPMd block. Any other value (and
// 1 is what writers use) stands for the escape code as a literal byte.
enum PpmCommand : int {
  kEscapeNewTables = 0,  // a new table set or PPMd block header follows
  kEscapeEndEntry = 2,   // the entry's data ends
  kEscapeFilter = 3,     // a filter record
  kEscapeMatch = 4,      // 3 distance bytes, 1 length byte
  kEscapeRun = 5,        // 1 length byte; distance 1
};
constexpr uint32_t kEscapeMatchMinLength = 32;    // kEscapeMatch: length byte + 32
constexpr uint32_t kEscapeMatchMinDistance = 2;   // kEscapeMatch: distance bytes + 2
constexpr uint32_t kEscapeRunMinLength = 4;       // kEscapeRun: length byte + 4
constexpr uint32_t kEscapeLiteralCommand = 1;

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
