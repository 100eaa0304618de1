// LzStreamWriter: writes the LZ bit stream construct by construct. Any symbol
// kind and any way of coding a table set can be forced, which is what tests
// need; the compressor drives it with the choices it made.
//
// The writer mirrors the decoder state that decides how later symbols read
// (the low-distance repeat, the lengths that delta coding starts from) and
// refuses what the decoder would read differently: a refused construct clears
// ok() and writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/lz_tables.h"
#include "zubpak/encode/bit_writer.h"

// The length slot of each length code below 256 (codes from kLengthBase[27]
// on are all in the last slot): the parse asks for it for every length it
// prices.
struct LengthSlots {
  uint8_t slot[256];
};
constexpr LengthSlots MakeLengthSlots() {
  LengthSlots t{};
  int s = 0;
  for (uint32_t code = 0; code < 256; ++code) {
    while (s < 27 && kLengthBase[s + 1] <= code) ++s;
    t.slot[code] = uint8_t(s);
  }
  return t;
}
inline constexpr LengthSlots kLengthSlots = MakeLengthSlots();

class LzStreamWriter {
 public:
  // One code-length symbol of a table set: 0..15 a length (delta to the previous
  // table's), 16/17 repeat the previous length, 18/19 zeros; extra is the 3- or
  // 7-bit field of 16..19.
  struct LengthItem {
    uint8_t symbol;
    uint8_t extra;
  };

  // A table set with the coding chosen here: the cheaper of plain and delta
  // coding, runs where they pay. Lengths must be at most 15.
  void Tables(const uint8_t* lengths);
  // A table set as given: keepPrevious is the header bit 14 (delta coding
  // against the previous set), nibbles the 4-bit values of the bit-length code
  // section as written (15 and its count included), items the code-length
  // symbols. The lengths of the bit-length code and of the set follow the
  // decoder's rules.
  void TablesRaw(bool keepPrevious, const std::vector<uint8_t>& nibbles, const std::vector<LengthItem>& items);
  // Align and write the bits of a PPMd block header's first byte (bit 15 set).
  void PpmHeaderBit();

  void Literal(uint8_t byte);
  // A long match of the given copy length (the distance's extra lengths
  // included): 3 + (distance >= 0x2000) + (distance >= 0x40000) up to 255 more.
  // With lowRepeat the low-distance symbol 16 is written (the low bits must equal
  // the last ones). Distances 1..4194304.
  void LongMatch(uint32_t length, uint32_t distance, bool lowRepeat = false);
  void ShortMatch(uint32_t distance);              // length 2, distance 1..256
  void CachedMatch(int index, uint32_t length);    // distanceCache[index], length 2..257
  void RepeatLast();                               // symbol 258
  void FilterSymbol();                             // symbol 257
  // Symbol 257 and a filter record's bytes (FilterRecordWriter) as 8-bit fields.
  void FilterRecord(const std::vector<uint8_t>& record);
  void EndBlockNewTables();                        // symbol 256, then a table set must follow
  void EndEntry(bool nextReadsTables);             // symbol 256: the entry's data ends
  // A raw main-table symbol and raw bits, for streams the helpers above refuse.
  void MainSymbol(uint32_t symbol);
  // A raw symbol of any table, by the offset of its lengths (kDistanceOffset ...).
  void TableSymbol(int offset, uint32_t symbol) { Symbol(offset, symbol); }
  void Bits(uint32_t value, int count) { bits_.Put(value, count); }

  // The mirrored decoder state.
  bool ok() const { return ok_; }
  int LowDistanceLast() const { return lowDistanceLast_; }
  int LowDistanceRepeat() const { return lowDistanceRepeat_; }
  const uint8_t* Lengths() const { return lengths_; }
  uint64_t BitCount() const { return bits_.BitCount(); }

  // Bits of a table set for these lengths, coded the way Tables() would.
  uint64_t TablesCost(const uint8_t* lengths) const;
  // Starts the packed data of the next entry: hands out this entry's bytes (the
  // last one completed with zero bits). A non-solid entry starts from zero
  // lengths, as the decoder does.
  std::vector<uint8_t> FinishEntry();
  void StartEntry(bool solid);

  // The stream so far, its last byte completed with zero bits.
  std::vector<uint8_t> Bytes() const { return bits_.Bytes(); }
  BitWriter& Writer() { return bits_; }

  // The length slot of a long-match length code 0..255 and its extra bits, and
  // the distance slot of a distance.
  static int LengthSlot(uint32_t code) { return code < 256 ? kLengthSlots.slot[code] : 27; }
  static int DistanceSlot(uint32_t distance);

 private:
  void Symbol(int offset, uint32_t symbol);
  void SetLengths(const uint8_t* lengths);

  BitWriter bits_;
  bool ok_ = true;
  uint8_t lengths_[kTableLengths] = {};  // the current set; also the base of delta coding
  uint16_t codes_[kTableLengths] = {};
  int lowDistanceLast_ = 0, lowDistanceRepeat_ = 0;
};

// Lengths that give every symbol of every table a code: a set for tests.
void FlatTableLengths(uint8_t* lengths);
