// Table sets and symbols of the LZ stream, bit for bit as the decoder reads them.
#include "zubpak/encode/lz_stream_writer.h"

#include <algorithm>
#include <cstring>

#include "zubpak/encode/lz_codes.h"

namespace {

// Code-length items for the lengths, against the base (the previous set, or
// zeros): runs of zeros and of a repeated length where at least three, each
// other length as its difference to the base.
std::vector<LzStreamWriter::LengthItem> LengthItems(const uint8_t* lengths, const uint8_t* base) {
  // Items come out in symbol order. The decoder in TablesRaw rebuilds the set by reading them from
  // the front, so a run item is worth emitting only when at least three equal lengths follow.
  std::vector<LzStreamWriter::LengthItem> items;
  int i = 0;
  while (i < kTableLengths) {
    int run = 0;
    if (lengths[i] == 0) {
      while (i + run < kTableLengths && lengths[i + run] == 0 && run < 138) ++run;
      if (run >= 3) {
        items.push_back(run <= 10 ? LzStreamWriter::LengthItem{18, uint8_t(run - 3)}
                                  : LzStreamWriter::LengthItem{19, uint8_t(run - 11)});
        i += run;
        continue;
      }
    } else if (i > 0 && lengths[i] == lengths[i - 1]) {
      while (i + run < kTableLengths && lengths[i + run] == lengths[i - 1] && run < 138) ++run;
      if (run >= 3) {
        items.push_back(run <= 10 ? LzStreamWriter::LengthItem{16, uint8_t(run - 3)}
                                  : LzStreamWriter::LengthItem{17, uint8_t(run - 11)});
        i += run;
        continue;
      }
    }
    // The difference is taken modulo 16, and the decoder adds the base back and masks with 15.
    // With length 3 and base 7: (3-7)&15 = 12, then (12+7)&15 = 3. This round trip holds only
    // because lengths are at most 15.
    items.push_back({uint8_t((lengths[i] - base[i]) & 15), 0});
    ++i;
  }
  return items;
}

// The bit-length code for the items, as the nibbles that write it, and the bits
// the whole set takes.
uint64_t BitLengthCode(const std::vector<LzStreamWriter::LengthItem>& items, std::vector<uint8_t>* nibbles) {
  uint32_t counts[kBitLengthSymbols] = {};
  for (const auto& it : items) ++counts[it.symbol];
  uint8_t lengths[kBitLengthSymbols];
  // The bit-length code is limited to 15 bits, so a length of 15 must be escaped in the nibbles
  // below.
  BuildCodeLengths(counts, kBitLengthSymbols, 15, lengths);
  nibbles->clear();
  // The nibble form writes a run of 3..17 zero lengths as 15 followed by run-2 (1..15). A real
  // length of 15 is written as 15 followed by 0. For example, 5 zeros give 15, 3. Shorter zero
  // runs stay as plain 0 nibbles.
  for (int i = 0; i < kBitLengthSymbols;) {
    int run = 0;
    while (i + run < kBitLengthSymbols && lengths[i + run] == 0 && run < 17) ++run;
    if (run >= 3) {
      nibbles->push_back(15);
      nibbles->push_back(uint8_t(run - 2));
      i += run;
      continue;
    }
    nibbles->push_back(lengths[i]);
    if (lengths[i] == 15) nibbles->push_back(0);
    ++i;
  }
  // The total is the 2 header bits, 4 bits per nibble, and the Huffman-coded items. The loop then
  // adds the extra field of each run item: 3 bits for 16/18 and 7 bits for 17/19.
  uint64_t bits = 2 + 4 * nibbles->size() + CodedBits(counts, lengths, kBitLengthSymbols);
  for (const auto& it : items) bits += it.symbol == 16 || it.symbol == 18 ? 3 : it.symbol >= 16 ? 7 : 0;
  return bits;
}

}  // namespace

void LzStreamWriter::Tables(const uint8_t* lengths) {
  static const uint8_t kZeros[kTableLengths] = {};
  // Both variants are built against the current lengths_, before TablesRaw replaces it. The delta
  // variant therefore relies on lengths_ being the set the decoder holds.
  std::vector<LengthItem> plain = LengthItems(lengths, kZeros), delta = LengthItems(lengths, lengths_);
  std::vector<uint8_t> plainNibbles, deltaNibbles;
  uint64_t plainBits = BitLengthCode(plain, &plainNibbles), deltaBits = BitLengthCode(delta, &deltaNibbles);
  // Delta coding is chosen only when it is strictly cheaper, so a tie goes to plain coding.
  if (deltaBits < plainBits) TablesRaw(true, deltaNibbles, delta);
  else TablesRaw(false, plainNibbles, plain);
}

uint64_t LzStreamWriter::TablesCost(const uint8_t* lengths) const {
  static const uint8_t kZeros[kTableLengths] = {};
  std::vector<uint8_t> nibbles;
  uint64_t plain = BitLengthCode(LengthItems(lengths, kZeros), &nibbles);
  uint64_t delta = BitLengthCode(LengthItems(lengths, lengths_), &nibbles);
  // The nibble buffer is shared by both calls and then discarded. The 7 bits cover the worst case
  // of AlignToByte in TablesRaw.
  return (plain < delta ? plain : delta) + 7;  // up to 7 bits of alignment
}

std::vector<uint8_t> LzStreamWriter::FinishEntry() {
  std::vector<uint8_t> out = bits_.Bytes();
  // Only the bit buffer resets. The table lengths and the low-distance state carry over, and
  // StartEntry decides whether to keep them.
  bits_ = BitWriter();
  return out;
}

void LzStreamWriter::StartEntry(bool solid) {
  // A solid entry keeps the previous set as its delta base and keeps the low-distance repeat
  // state.
  if (solid) return;
  uint8_t zeros[kTableLengths] = {};
  SetLengths(zeros);
  lowDistanceLast_ = lowDistanceRepeat_ = 0;
}

void LzStreamWriter::TablesRaw(bool keepPrevious, const std::vector<uint8_t>& nibbles,
                               const std::vector<LengthItem>& items) {
  bits_.AlignToByte();
  // The two header bits are 1 for delta coding against the previous set and 0 for plain coding.
  bits_.Put(keepPrevious ? 1 : 0, 2);
  for (uint8_t n : nibbles) bits_.Put(n, 4);
  // The bit-length code as the decoder reads the nibbles.
  uint8_t bitLengths[kBitLengthSymbols] = {};
  // This rebuilds the bit-length code from the nibbles exactly as the decoder reads them. Forced
  // or malformed nibble lists then yield the same codes on both sides. A trailing 15 with nothing
  // after it is read as a length of 15.
  for (size_t k = 0, i = 0; i < kBitLengthSymbols && k < nibbles.size();) {
    uint8_t v = nibbles[k++];
    if (v == 15 && k < nibbles.size() && nibbles[k] != 0) {
      for (int z = nibbles[k++] + 2; z > 0 && i < kBitLengthSymbols; --z) bitLengths[i++] = 0;
      continue;
    }
    if (v == 15) ++k;
    bitLengths[i++] = v;
  }
  uint16_t codes[kBitLengthSymbols];
  AssignCodes(bitLengths, kBitLengthSymbols, codes);
  uint8_t result[kTableLengths];
  int i = 0;
  for (const auto& it : items) {
    // An item whose symbol got no bit length clears ok_.
    if (bitLengths[it.symbol] == 0) ok_ = false;
    bits_.Put(codes[it.symbol], bitLengths[it.symbol]);
    if (it.symbol < 16) {
      if (i < kTableLengths) {
        // This mirrors the decoder: in delta coding the previous length is added back modulo 16.
        // Items past the end of the set are still written but not stored.
        result[i] = uint8_t((it.symbol + (keepPrevious ? lengths_[i] : 0)) & 15);
        ++i;
      }
      continue;
    }
    int count;
    uint8_t value = 0;
    if (it.symbol == 16 || it.symbol == 18) {
      bits_.Put(it.extra, 3);
      // Symbols 16 and 18 carry a 3-bit count of 3..10, while 17 and 19 carry a 7-bit count of
      // 11..138.
      count = 3 + (it.extra & 7);
    } else {
      bits_.Put(it.extra, 7);
      count = 11 + (it.extra & 127);
    }
    // Symbols 16 and 17 copy the last length rebuilt. At the very first position the copied value
    // stays 0, and symbols 18/19 always fill zeros.
    if ((it.symbol == 16 || it.symbol == 17) && i > 0) value = result[i - 1];
    for (; count > 0 && i < kTableLengths; --count) result[i++] = value;
  }
  for (; i < kTableLengths; ++i) result[i] = 0;  // a short list leaves the rest unread; tests know
  // The rebuilt set becomes the current codes and also the base for the next delta-coded set.
  SetLengths(result);
  // A new table set resets the low-distance repeat state, as the decoder does.
  lowDistanceLast_ = lowDistanceRepeat_ = 0;
}

void LzStreamWriter::PpmHeaderBit() {
  bits_.AlignToByte();
  bits_.Put(0x80, 8);
}

void LzStreamWriter::SetLengths(const uint8_t* lengths) {
  memcpy(lengths_, lengths, kTableLengths);
  // Each table's canonical codes are assigned separately within its own range. This lets codes_ be
  // indexed by the same offset+symbol as lengths_.
  AssignCodes(lengths_ + kMainOffset, kMainSymbols, codes_ + kMainOffset);
  AssignCodes(lengths_ + kDistanceOffset, kDistanceSymbols, codes_ + kDistanceOffset);
  AssignCodes(lengths_ + kLowDistanceOffset, kLowDistanceSymbols, codes_ + kLowDistanceOffset);
  AssignCodes(lengths_ + kRepeatOffset, kRepeatSymbols, codes_ + kRepeatOffset);
}

void LzStreamWriter::Symbol(int offset, uint32_t symbol) {
  // A symbol with length 0 has no code, so it is refused and nothing is written.
  if (lengths_[offset + symbol] == 0) {
    ok_ = false;
    return;
  }
  bits_.Put(codes_[offset + symbol], lengths_[offset + symbol]);
}

int LzStreamWriter::DistanceSlot(uint32_t distance) {
  // The last slot whose base is at most distance - 1.
  return int(std::upper_bound(kDistanceSlots.base, kDistanceSlots.base + 60, distance - 1) - kDistanceSlots.base) - 1;
}

void LzStreamWriter::MainSymbol(uint32_t symbol) { Symbol(kMainOffset, symbol); }
void LzStreamWriter::Literal(uint8_t byte) { Symbol(kMainOffset, byte); }
void LzStreamWriter::RepeatLast() { Symbol(kMainOffset, kSymbolRepeatLast); }
void LzStreamWriter::FilterSymbol() { Symbol(kMainOffset, kSymbolFilter); }
void LzStreamWriter::FilterRecord(const std::vector<uint8_t>& record) {
  FilterSymbol();
  // The record bytes follow symbol 257 directly as raw 8-bit fields, with no alignment.
  for (uint8_t b : record) bits_.Put(b, 8);
}

void LzStreamWriter::EndBlockNewTables() {
  Symbol(kMainOffset, kSymbolEndBlock);
  // After symbol 256, a single 1 bit marks that a table set follows.
  bits_.Put(1, 1);
}

void LzStreamWriter::EndEntry(bool nextReadsTables) {
  Symbol(kMainOffset, kSymbolEndBlock);
  // After symbol 256, two bits follow: 1 if the next reader expects tables, otherwise 0.
  bits_.Put(nextReadsTables ? 1 : 0, 2);
}

void LzStreamWriter::LongMatch(uint32_t length, uint32_t distance, bool lowRepeat) {
  uint32_t extra = DistanceLengthBonus(distance);
  if (distance < 1 || distance > kWindowSize || length < kLongMatchMin + extra ||
      length - kLongMatchMin - extra > 255) {
    ok_ = false;
    return;
  }
  uint32_t code = length - kLongMatchMin - extra;
  int slot = LengthSlot(code);
  int ds = DistanceSlot(distance);
  uint32_t rest = distance - 1 - kDistanceSlots.base[ds];
  int b = kDistanceSlots.bits[ds];
  // Only slots from kLowCodedSlot on split their extra bits. The high bits are written raw, and
  // the low kLowDistanceBits bits are coded through the low-distance table.
  bool lowCoded = b > 0 && uint32_t(ds) >= kLowCodedSlot;
  uint32_t low = rest & ((1u << kLowDistanceBits) - 1);
  int lowSymbol = -1;  // none: the decoder repeats the last low bits by itself
  if (lowCoded) {
    // While the repeat counter is above 0, the decoder reuses lowDistanceLast_ without reading a
    // symbol. Any requested repeat must therefore match those bits, or the match is refused.
    if (lowDistanceRepeat_ > 0 || lowRepeat) {
      if (int(low) != lowDistanceLast_) {
        ok_ = false;
        return;
      }
      if (lowDistanceRepeat_ == 0) lowSymbol = kLowDistanceRepeat;
    } else {
      lowSymbol = int(low);
    }
  }
  // Every needed code is checked before the first write, so a refused match leaves the stream
  // untouched.
  if (lengths_[kMainOffset + kSymbolLong + slot] == 0 || lengths_[kDistanceOffset + ds] == 0 ||
      (lowSymbol >= 0 && lengths_[kLowDistanceOffset + lowSymbol] == 0)) {
    ok_ = false;
    return;
  }
  Symbol(kMainOffset, kSymbolLong + slot);
  bits_.Put(code - kLengthBase[slot], kLengthBits[slot]);
  Symbol(kDistanceOffset, uint32_t(ds));
  if (!lowCoded) {
    bits_.Put(rest, b);
    return;
  }
  bits_.Put(rest >> kLowDistanceBits, b - int(kLowDistanceBits));
  if (lowSymbol < 0) {
    // This counts down one of the implicit repeats.
    --lowDistanceRepeat_;
  } else {
    Symbol(kLowDistanceOffset, uint32_t(lowSymbol));
    if (lowSymbol == int(kLowDistanceRepeat)) lowDistanceRepeat_ = 15;
    else lowDistanceLast_ = lowSymbol;
  }
}

void LzStreamWriter::ShortMatch(uint32_t distance) {
  if (distance < 1 || distance > 256) {
    ok_ = false;
    return;
  }
  int i = 7;
  while (kShortBase[i] > distance - 1) --i;
  if (lengths_[kMainOffset + kSymbolShort + i] == 0) {
    ok_ = false;
    return;
  }
  Symbol(kMainOffset, kSymbolShort + i);
  bits_.Put(distance - 1 - kShortBase[i], kShortBits[i]);
}

void LzStreamWriter::CachedMatch(int index, uint32_t length) {
  if (index < 0 || index > 3 || length < 2 || length > 257) {
    ok_ = false;
    return;
  }
  int slot = LengthSlot(length - 2);
  // Length 2..257 gives a code of 0..255. The code's slot is coded in the repeat table, after the
  // main symbol that selects cache entry 0..3.
  if (lengths_[kMainOffset + kSymbolCached + index] == 0 || lengths_[kRepeatOffset + slot] == 0) {
    ok_ = false;
    return;
  }
  Symbol(kMainOffset, kSymbolCached + index);
  Symbol(kRepeatOffset, uint32_t(slot));
  bits_.Put(length - 2 - kLengthBase[slot], kLengthBits[slot]);
}

void FlatTableLengths(uint8_t* lengths) {
  // Only the four table ranges are filled, and any other bytes of lengths keep their values.
  memset(lengths + kMainOffset, 9, kMainSymbols);
  memset(lengths + kDistanceOffset, 6, kDistanceSymbols);
  memset(lengths + kLowDistanceOffset, 5, kLowDistanceSymbols);
  memset(lengths + kRepeatOffset, 5, kRepeatSymbols);
}
