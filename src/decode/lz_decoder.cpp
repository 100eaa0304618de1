// The LZ decoder: code tables, the symbol loop, match copies and the window's
// output, clipped at the entry's size.
#include "decode/lz_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"

namespace {

constexpr int32_t kMoveThreshold = 16384;  // a refill moves the unread bytes down past this position
constexpr int32_t kLoopMargin = 30;        // the main loop refills within this many bytes of the end
constexpr int32_t kTablesMargin = 25;      // before a table set
constexpr int32_t kLengthMargin = 5;       // before each code-length symbol
constexpr uint32_t kFlushDistance = 260;   // the longest LZ match
constexpr uint32_t kFastLimit = kWindowSize - 260;  // copies below it cannot reach the window's end
// The window is written out once the next step could reach data not yet written
// out, with one byte to spare: a step that ended exactly on the unwritten data
// would make the window look empty and its 4 MB would never be written. An LZ
// symbol writes at most kFlushDistance bytes, a PPMd step 287 (the long-match
// escape).
constexpr uint32_t kLzFlushMargin = kFlushDistance + 1;
constexpr uint32_t kPpmFlushMargin = kEscapeMatchMinLength + 255 + 1;
// One step of the fast loop writes at most two literals and the longest match.
constexpr uint32_t kFastStepBytes = 2 + kFlushDistance;
// The fast loop's bits hold at least 56 after a refill. Two quick literals
// leave enough for the costliest symbol before it refills: a cached match's
// main code, its repeat-length code and its length bits. After the refill for
// a long match's distance: the distance code, its plain bits and a
// low-distance code.
static_assert(56 - 2 * kQuickBits >= kMaxCodeLength + kMaxCodeLength + 5);
static_assert(56 >= kMaxCodeLength + 14 + kMaxCodeLength);
// The most input bytes one step moves past: the bits it consumes (two quick
// literals, a main code with up to 6 extra bits, and a distance code, 14 plain
// bits and a low-distance code) and a full buffer left over.
constexpr int32_t kFastStepInput = (2 * kQuickBits + kMaxCodeLength + 6 + kMaxCodeLength + 14 + kMaxCodeLength + 63 + 7) / 8;
static_assert(kFastStepInput == 19);

// The fast entries' values (huffman_table.h, FastEntry). Main table: a literal
// is its byte under kLiteralTag (the entry's top bit, so one sign test finds
// it); symbols 256..262 are themselves; a short match is its distance base + 1
// under kShortTag with the distance bits; a long match is its length base + 3
// under kLongTag with the length bits. So the entries order by kind: the other
// symbols, short matches, long matches, literals.
constexpr uint32_t kShortTag = 0x200;
constexpr uint32_t kLongTag = 0x400;
constexpr uint32_t kLiteralTag = 0x800;
static_assert(kLiteralTag << kFastValueShift == 0x80000000u);
constexpr uint32_t kFastShortStart = kShortTag << kFastValueShift;
constexpr uint32_t kFastLongStart = kLongTag << kFastValueShift;
struct FastBases {
  uint32_t main[kMainSymbols];
  uint32_t distance[kDistanceSymbols];
  uint32_t repeat[kRepeatSymbols];
};
// Distance: the slot with its plain bits: all of its extra bits below
// kLowCodedSlot, from there on those above the low-distance code's four.
// Repeat length: the length base + 2 with the length bits.
constexpr FastBases MakeFastBases() {
  FastBases t{};
  for (uint32_t s = 0; s < uint32_t(kMainSymbols); ++s) {
    if (s < kSymbolEndBlock) {
      t.main[s] = FastBase(kLiteralTag + s, 0);
    } else if (s < kSymbolShort) {
      t.main[s] = FastBase(s, 0);
    } else if (s < kSymbolLong) {
      t.main[s] = FastBase(kShortTag + kShortBase[s - kSymbolShort] + 1, kShortBits[s - kSymbolShort]);
    } else {
      uint32_t i = s - kSymbolLong;
      t.main[s] = FastBase(kLongTag + kLengthBase[i] + kLongMatchMin, kLengthBits[i]);
    }
  }
  for (uint32_t s = 0; s < uint32_t(kDistanceSymbols); ++s) {
    uint32_t b = kDistanceSlots.bits[s];
    uint32_t plain = s < kLowCodedSlot ? b : b > kLowDistanceBits ? b - kLowDistanceBits : 0;
    t.distance[s] = FastBase(s, plain);
  }
  for (uint32_t s = 0; s < uint32_t(kRepeatSymbols); ++s)
    t.repeat[s] = FastBase(kLengthBase[s] + kCachedMatchMin, kLengthBits[s]);
  return t;
}
constexpr FastBases kFastBases = MakeFastBases();
// DistanceLengthBonus by the distance's 8 KB unit: one load where the two
// comparisons take six instructions. The fast loop's distances stay at most
// the window's size (the last slot's base + 1 + 14 plain bits << 4 + 15).
constexpr uint32_t kBonusUnitBits = 13;
static_assert(kLongerDistance == 1u << kBonusUnitBits && kLongestDistance % kLongerDistance == 0);
struct BonusByUnit {
  uint8_t bonus[(kWindowSize >> kBonusUnitBits) + 1];
};
constexpr BonusByUnit MakeBonusByUnit() {
  BonusByUnit t{};
  for (uint32_t u = 0; u <= kWindowSize >> kBonusUnitBits; ++u)
    t.bonus[u] = uint8_t(DistanceLengthBonus(u << kBonusUnitBits));
  return t;
}
constexpr BonusByUnit kBonusByUnit = MakeBonusByUnit();
static_assert(kDistanceSlots.base[59] + 1 + (((1u << 14) - 1) << kLowDistanceBits) + 15 <= kWindowSize);

// Each distance slot's smallest distance (its base + 1), which the fast loop
// takes by the slot in its entry.
struct DistanceStarts {
  uint32_t start[kDistanceSymbols];
};
constexpr DistanceStarts MakeDistanceStarts() {
  DistanceStarts t{};
  for (int s = 0; s < kDistanceSymbols; ++s) t.start[s] = kDistanceSlots.base[s] + 1;
  return t;
}
constexpr DistanceStarts kDistanceStarts = MakeDistanceStarts();

// Distance entries from kLowCodedEntry on are those of the low-coded slots.
constexpr uint32_t kLowCodedEntry = kLowCodedSlot << kFastValueShift;
static_assert((kFastBases.distance[59] >> kFastMaskShift & kFastExtraMask) == kFastExtraMask);
static_assert(kShortTag > kSymbolShort && kShortTag + 193 < kLongTag && kLongTag + 227 < kLiteralTag &&
              kLiteralTag + 255 <= kMaxFastValue);

inline void Copy8(uint8_t* d, const uint8_t* s) {
  uint64_t word;
  memcpy(&word, s, 8);
  memcpy(d, &word, 8);
}
inline void Copy16(uint8_t* d, const uint8_t* s) {
  uint8_t block[16];
  memcpy(block, s, 16);
  memcpy(d, block, 16);
}
inline void Copy4(uint8_t* d, const uint8_t* s) {
  uint32_t word;
  memcpy(&word, s, 4);
  memcpy(d, &word, 4);
}
static_assert(kLengthBase[27] + kLongMatchMin + 31 + DistanceLengthBonus(kLongestDistance) == kFlushDistance);
static_assert(kInputPadding >= 16, "a reader past the valid bytes stays inside the buffer");

// Copies length bytes from distance back; source and destination may overlap,
// and a distance shorter than the length repeats its pattern. Nothing past
// d + length is written: the bytes there are history later matches may read.
// Wide pieces may overlap each other (the last one ends exactly at the match's
// end), but a piece never reads a byte the copy has still to write: either the
// source lies wholly behind the destination, or the distance is at least the
// piece's width. distance is d - s, or any value of at least length where the
// source lies ahead of the destination without overlapping it.
// REQUIRES: the source and destination lie inside the window.
[[gnu::always_inline]] inline void CopyInside(uint8_t* d, const uint8_t* s, uint32_t length, uint32_t distance) {
  if (distance >= length || distance >= 16) {
    if (length > 16) {  // then distance >= 16 too
      Copy16(d, s);
      for (uint32_t i = 16; i + 16 < length; i += 16) Copy16(d + i, s + i);
      Copy16(d + length - 16, s + length - 16);
    } else if (length >= 4) {
      // Four pieces of four at 0, min(4, tail), min(8, tail) and tail cover
      // any length from 4 to 16 without a branch on it.
      uint32_t tail = length - 4;
      uint32_t second = tail < 4 ? tail : 4;
      uint32_t third = tail < 8 ? tail : 8;
      Copy4(d, s);
      Copy4(d + second, s + second);
      Copy4(d + third, s + third);
      Copy4(d + tail, s + tail);
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[length - 1] = s[length - 1];
    }
  } else if (distance >= 8) {
    uint32_t i = 0;
    for (; i + 8 < length; i += 8) Copy8(d + i, s + i);
    Copy8(d + length - 8, s + length - 8);
  } else if (distance == 1 && length >= 8) {  // a run of one byte
    uint64_t run = 0x0101010101010101ull * s[0];
    uint32_t i = 0;
    for (; i + 8 < length; i += 8) memcpy(d + i, &run, 8);
    memcpy(d + length - 8, &run, 8);
  } else {
    for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
  }
}

// The careful copy: every index masked, so it wraps at the window's end.
inline uint32_t CopyMasked(uint8_t* window, uint32_t windowPos, uint32_t length, uint32_t distance) {
  while (length-- > 0) {
    window[windowPos] = window[(windowPos - distance) & kWindowMask];
    windowPos = (windowPos + 1) & kWindowMask;
  }
  return windowPos;
}

// A copy whose source lies behind the window's end (distance > windowPos), to
// a destination that does not reach it. Where the source does not reach the
// end either and lies wholly ahead of the destination's bytes, it is one
// plain copy (in the format's byte order each byte is read before it is
// overwritten, so nothing repeats); else byte by byte.
inline void CopyWrapped(uint8_t* window, uint32_t windowPos, uint32_t length, uint32_t distance) {
  uint32_t src = (windowPos - distance) & kWindowMask;
  if (src - windowPos >= length && src + length <= kWindowSize) {
    CopyInside(window + windowPos, window + src, length, kWindowSize);
  } else {
    CopyMasked(window, windowPos, length, distance);
  }
}

}  // namespace

LzDecoder::LzDecoder(DecodeStream* stream) : ppm(this), stream_(stream) {}

LzDecoder::~LzDecoder() {
  ClearFilters();
  free(window);
}

void LzDecoder::SetWindow() {
  if (window == nullptr) {
    // Zeroed, so a match reaching before the first byte reads zeros, the same on every run.
    window = static_cast<uint8_t*>(calloc(1, kWindowSize));
    if (window == nullptr) ReportOutOfMemory();
  }
  ResetState(false);
}

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    tablesValid = false;
    memset(distanceCache, 0, sizeof distanceCache);
    lastMatchDistance = lastMatchLength = 0;
    memset(previousLengths, 0, sizeof previousLengths);
    windowPos = flushPos = 0;
    escapeCode = 2;
    ClearFilters();
  }
  ppmFailed = false;
  reader.bytePos = reader.bitPos = 0;
  bytesOut = 0;
  inputEnd = inputSafeEnd = 0;
}

bool LzDecoder::RefillInput() {
  int32_t unread = inputEnd - reader.bytePos;
  DECODE_CHECK(unread >= 0);
  // Once the entry's packed data has ended, asking again finds nothing; the
  // main loop would otherwise ask (with the stream's break check and the
  // front end's message pump) for every symbol decoded from the last bytes.
  if (inputAtEnd) {
    inputSafeEnd = inputEnd - kLoopMargin;
    return true;
  }
  if (reader.bytePos > kMoveThreshold) {
    if (unread > 0) memmove(reader.buffer, reader.buffer + reader.bytePos, size_t(unread));
    reader.bytePos = 0;
    inputEnd = unread;
  }
  int32_t want = (kInputSize - inputEnd) & ~15;
  int32_t got = stream_->ReadPacked(reader.buffer + inputEnd, want);
  if (got > want) got = -1;  // a stream that breaks its contract is a failed read
  if (got > 0) inputEnd += got;
  if (got == 0 && want > 0) inputAtEnd = true;
  inputSafeEnd = inputEnd - kLoopMargin;
  return got != -1;
}

void LzDecoder::Decode(int version, bool solid) {
  if (version != 29 && version != 36) return;
  ResetState(solid);
  inputAtEnd = false;  // each entry brings packed data of its own
  if (!RefillInput()) return;
  if (!solid || !tablesValid) {
    if (!ReadCodeTables()) return;
  }
  if (RunLoop() == kAbort) return;
  FlushWindow();
}

bool LzDecoder::ReadCodeTables() {
  if (reader.bytePos > inputEnd - kTablesMargin) DECODE_CHECK(RefillInput());
  reader.AlignToByte();
  uint32_t v = reader.Peek16();
  if (v & 0x8000) {
    blockKind = PpmBlock;
    return ppm.ReadPpmHeader(&escapeCode);
  }
  blockKind = LzBlock;
  lowDistanceLast = lowDistanceRepeat = 0;
  if (!(v & 0x4000)) memset(previousLengths, 0, sizeof previousLengths);
  reader.SkipBits(2);

  uint8_t bitLengths[kBitLengthSymbols];
  for (int i = 0; i < kBitLengthSymbols;) {
    uint32_t length = reader.ReadBits(4);
    if (length == 15) {
      uint32_t zeros = reader.ReadBits(4);
      if (zeros != 0) {
        for (zeros += 2; zeros > 0 && i < kBitLengthSymbols; --zeros) bitLengths[i++] = 0;
        continue;
      }
    }
    bitLengths[i++] = uint8_t(length);
  }
  bitLengthTable.Build(bitLengths, kBitLengthSymbols);

  uint8_t lengths[kTableLengths];
  for (int i = 0; i < kTableLengths;) {
    if (reader.bytePos > inputEnd - kLengthMargin) DECODE_CHECK(RefillInput());
    uint32_t n = bitLengthTable.Decode(reader);
    if (n < 16) {
      lengths[i] = uint8_t((n + previousLengths[i]) & 15);
      ++i;
      continue;
    }
    uint32_t count;
    uint8_t value = 0;
    if (n == 16 || n == 17) {
      count = n == 16 ? 3 + reader.ReadBits(3) : 11 + reader.ReadBits(7);
      if (i > 0) value = lengths[i - 1];  // a repeat at the very start repeats a zero
    } else {
      count = n == 18 ? 3 + reader.ReadBits(3) : 11 + reader.ReadBits(7);
    }
    for (; count > 0 && i < kTableLengths; --count) lengths[i++] = value;
  }
  tablesValid = true;
  DECODE_CHECK(reader.bytePos <= inputEnd);
  mainTable.Build(lengths + kMainOffset, kMainSymbols, kFastBases.main);
  distanceTable.Build(lengths + kDistanceOffset, kDistanceSymbols, kFastBases.distance);
  lowDistanceTable.Build(lengths + kLowDistanceOffset, kLowDistanceSymbols);
  repeatTable.Build(lengths + kRepeatOffset, kRepeatSymbols, kFastBases.repeat);
  memcpy(previousLengths, lengths, sizeof previousLengths);
  return true;
}

bool LzDecoder::ReadBlockEnd() {
  uint32_t v = reader.Peek16();
  bool newTables;
  bool entryEnds;
  if (v & 0x8000) {
    newTables = true;
    entryEnds = false;
    reader.SkipBits(1);
  } else {
    newTables = (v & 0x4000) != 0;
    entryEnds = true;
    reader.SkipBits(2);
  }
  tablesValid = !newTables;
  if (entryEnds) return false;
  return ReadCodeTables();
}

// The careful loop's bit source: the reader itself, refilled by the loop
// before every symbol. Bits(n) takes an n-bit field (0 <= n <= 16),
// Decode(table) one Huffman symbol, Refill() makes room for a long match's
// distance (here nothing).
struct LzDecoder::CarefulBits {
  BitReader& reader;
  uint32_t Bits(uint32_t n) { return reader.ReadBits(int(n)); }
  uint32_t Decode(const HuffmanTable& table) { return table.Decode(reader); }
  void Refill() {}
};

// What the main-table symbol s of an LZ block asks for, with the fields that
// follow it read; a match's distance has gone into the distance cache and the
// last-match fields. The end of a block and a filter record come back with
// nothing read after their symbol.
template <class Bits>
[[gnu::always_inline]] inline LzDecoder::LzStep LzDecoder::DecodeLzStep(uint32_t s, Bits& in) {
  if (s < 256) return {LzStep::Literal, s, 0};
  uint32_t length, distance;
  if (s >= kSymbolLong) {
    uint32_t i = s - kSymbolLong;
    length = kLengthBase[i] + kLongMatchMin + in.Bits(kLengthBits[i]);
    in.Refill();  // the distance takes up to 44 more bits
    distance = DecodeLongDistance(in);
    length += DistanceLengthBonus(distance);
    PushDistance(distance);
  } else if (s >= kSymbolShort) {
    uint32_t i = s - kSymbolShort;
    distance = kShortBase[i] + 1 + in.Bits(kShortBits[i]);
    length = kShortMatchLength;
    PushDistance(distance);
  } else if (s >= kSymbolCached) {
    uint32_t i = s - kSymbolCached;
    distance = distanceCache[i];
    for (; i > 0; --i) distanceCache[i] = distanceCache[i - 1];
    distanceCache[0] = distance;
    uint32_t l = in.Decode(repeatTable);
    length = kLengthBase[l] + kCachedMatchMin + in.Bits(kLengthBits[l]);
  } else if (s == kSymbolRepeatLast) {
    if (lastMatchLength == 0) return {LzStep::Nothing, 0, 0};
    return {LzStep::Match, lastMatchLength, lastMatchDistance};
  } else {
    return {s == kSymbolEndBlock ? LzStep::BlockEnd : LzStep::Filter, 0, 0};
  }
  lastMatchDistance = distance;
  lastMatchLength = length;
  return {LzStep::Match, length, distance};
}

template <class Bits>
[[gnu::always_inline]] inline uint32_t LzDecoder::DecodeLongDistance(Bits& in) {
  uint32_t ds = in.Decode(distanceTable);
  uint32_t distance = kDistanceSlots.base[ds] + 1;
  uint32_t b = kDistanceSlots.bits[ds];
  if (b == 0) return distance;
  if (ds < kLowCodedSlot) return distance + in.Bits(b);
  if (b > kLowDistanceBits) distance += in.Bits(b - kLowDistanceBits) << kLowDistanceBits;
  if (lowDistanceRepeat > 0) {
    --lowDistanceRepeat;
    return distance + uint32_t(lowDistanceLast);
  }
  uint32_t l = in.Decode(lowDistanceTable);
  if (l == kLowDistanceRepeat) {
    lowDistanceRepeat = kLowDistanceRepeats;
    return distance + uint32_t(lowDistanceLast);
  }
  lowDistanceLast = int32_t(l);
  return distance + l;
}

void LzDecoder::PushDistance(uint32_t distance) {
  distanceCache[3] = distanceCache[2];
  distanceCache[2] = distanceCache[1];
  distanceCache[1] = distanceCache[0];
  distanceCache[0] = distance;
}

LzDecoder::LoopEnd LzDecoder::RunLoop() {
  for (;;) {
    windowPos &= kWindowMask;
    if (reader.bytePos > inputSafeEnd) {
      if (!RefillInput()) return kStop;
    }
    uint32_t margin = blockKind == PpmBlock ? kPpmFlushMargin : kLzFlushMargin;
    if (flushPos != windowPos && ((flushPos - windowPos) & kWindowMask) < margin) {
      FlushWindow();
      if (bytesOut > unpackedSize) return kAbort;
    }
    if (blockKind == PpmBlock) {
      if (!PpmStep()) return kStop;
      continue;
    }
    if (fastLoop && DecodeFastLz()) continue;

    CarefulBits in{reader};
    LzStep step = DecodeLzStep(in.Decode(mainTable), in);
    switch (step.kind) {
      case LzStep::Literal:
        window[windowPos] = uint8_t(step.length);
        windowPos = (windowPos + 1) & kWindowMask;
        break;
      case LzStep::Match:
        CopyMatch(step.length, step.distance);
        break;
      case LzStep::Nothing:
        break;
      case LzStep::BlockEnd:
        if (!ReadBlockEnd()) return kStop;
        break;
      case LzStep::Filter:
        if (!ReadFilterFromLz()) return kStop;
        break;
    }
  }
}

// The LZ symbols between the edges. A step (up to two literals and one symbol
// of any kind, or three literals) starts only while the input is within the
// refill margin, the window has room for its kFastStepBytes before the data
// not yet written out (with one byte to spare) and before the window's end, so
// nothing else is checked inside it and no index needs a mask. The window
// position and the bits live in locals (the compiler would reload members after
// every byte stored to the window); they go back to the members when the
// careful loop takes over, for a refill, a flush, the window's end, the end of a
// block or a filter record, which are left unread. Symbols are decoded here from
// the fast entries (huffman_table.h), not through DecodeLzStep: one lookup and
// one shift give a length or distance base with its extra bits.
bool LzDecoder::DecodeFastLz() {
  uint8_t* const win = window;
  const uint32_t start = windowPos & kWindowMask;
  const uint32_t room = flushPos == start ? kWindowSize : (flushPos - start) & kWindowMask;
  // The last position a step may end at: one byte short of the unwritten data,
  // and at most the window's end.
  const uint32_t lastEnd = start + room - 1 < kWindowSize ? start + room - 1 : kWindowSize;
  if (lastEnd < start + kFastStepBytes) return false;
  // The wrap test below subtracts a distance (at most the window's size) from
  // an address; a window placed that low in memory is left to the careful loop.
  if (uintptr_t(win) <= kWindowSize) [[unlikely]] return false;
  uint8_t* out = win + start;
  uint8_t* const outLast = win + (lastEnd - kFastStepBytes);  // the last position a step may start at
  const int32_t safeEnd = inputSafeEnd;
  // The distance cache in locals as well; the tables are reached through this
  // and the rarer state stays in the members, which leaves the registers to
  // the window and the bits.
  uint32_t cache0 = distanceCache[0], cache1 = distanceCache[1], cache2 = distanceCache[2],
           cache3 = distanceCache[3];
  // A new distance: into the cache, and the last match.
  auto pushNew = [&](uint32_t distance, uint32_t length) {
    cache3 = cache2;
    cache2 = cache1;
    cache1 = cache0;
    cache0 = distance;
    lastMatchDistance = distance;
    lastMatchLength = length;
  };

  // The bits: a 64-bit buffer of the next bits, most significant first, of
  // which avail mod 64 are valid (the count takes whole entries off, whose
  // higher bits would only need masking); next is the byte that follows them.
  // A refill tops the buffer up to at least 56 bits with one load (the input
  // buffer's padding covers the bytes read past the valid ones, which are never
  // consumed unless the data is damaged, and then only as bytes that are there).
  const int32_t startByte = reader.bytePos, startBit = reader.bitPos;
  const uint8_t* next = reader.buffer + startByte;
  const uint8_t* const inputLast = reader.buffer + safeEnd;
  uint64_t bits = 0;
  uint32_t avail = 0;
  // avail's higher bits stay as they are here too: the shift takes its count
  // mod 64, and the whole bytes that fit are 7 - (avail mod 64) / 8.
  auto refill = [&] {
    uint64_t w;
    memcpy(&w, next, 8);
    bits |= __builtin_bswap64(w) >> (avail & 63);
    next += (~avail & 63) >> 3;
    avail |= 56;
  };
  // Consumes what a fast entry (or a quick one) gives as its length.
  auto consume = [&](uint32_t e) {
    bits <<= (e & kFastConsumeMask);
    avail -= e;
  };
  // The extra bits of a fast entry, read before it is consumed: the lowest of
  // the bits it consumes.
  auto extra = [&](uint32_t e) {
    return uint32_t(std::rotl(bits, int(e & kFastConsumeMask))) & ((e >> kFastMaskShift) & kFastExtraMask);
  };
  // The fast entry of a code longer than the quick bits, by the search.
  auto searched = [&](const HuffmanTable& table, const uint32_t* bases) {
    uint32_t length, symbol;
    table.Search(uint32_t(bits >> 48) & 0xFFFE, &length, &symbol);
    return bases[symbol] + length;
  };
  refill();
  consume(uint32_t(startBit));

  // The byte after the buffered bits is never before the byte holding the
  // next bit, so this input check is the careful one's or stricter. It is made
  // for a run of steps at a time: as many as can start before either limit,
  // counting the most each step can write and read.
  while (out <= outLast && next <= inputLast) {
    uint32_t steps = std::min(uint32_t(outLast - out) / kFastStepBytes, uint32_t(inputLast - next) / uint32_t(kFastStepInput)) + 1;
    do {
    refill();
    // Literals with a quick entry go straight to the window: three fit in the
    // 56 bits, and after two the rest still holds any other symbol up to its
    // refill for a distance.
    uint32_t e = mainTable.fast[bits >> (64 - kQuickBits)];
    if (int32_t(e) < 0) [[likely]] {
      consume(e);
      *out++ = uint8_t(e >> kFastValueShift);
      e = mainTable.fast[bits >> (64 - kQuickBits)];
      if (int32_t(e) < 0) {
        consume(e);
        *out++ = uint8_t(e >> kFastValueShift);
        e = mainTable.fast[bits >> (64 - kQuickBits)];
        if (int32_t(e) < 0) {
          consume(e);
          *out++ = uint8_t(e >> kFastValueShift);
          continue;
        }
      }
    }
    if (e == 0) [[unlikely]] {
      e = searched(mainTable, kFastBases.main);
      if (int32_t(e) < 0) {
        consume(e);
        *out++ = uint8_t(e >> kFastValueShift);
        continue;
      }
    }
    uint32_t length, distance;
    if (e >= kFastLongStart) {  // a long match
      length = (e >> kFastValueShift) - kLongTag + extra(e);
      consume(e);
      refill();  // the distance takes up to 44 more bits
      uint32_t d = distanceTable.fast[bits >> (64 - kQuickBits)];
      if (d == 0) [[unlikely]] d = searched(distanceTable, kFastBases.distance);
      distance = kDistanceStarts.start[d >> kFastValueShift];
      uint32_t plain = extra(d);
      consume(d);
      if (d < kLowCodedEntry) {
        distance += plain;
      } else {
        distance += plain << kLowDistanceBits;
        if (lowDistanceRepeat > 0) {
          --lowDistanceRepeat;
          distance += uint32_t(lowDistanceLast);
        } else {
          uint32_t q = lowDistanceTable.quick[bits >> (64 - kQuickBits)];
          uint32_t low;
          if (q != 0) [[likely]] {
            consume(q);  // a quick entry's length sits in the same low bits
            low = q >> kQuickSymbolShift;
          } else {
            uint32_t codeLength;
            lowDistanceTable.Search(uint32_t(bits >> 48) & 0xFFFE, &codeLength, &low);
            consume(codeLength);
          }
          if (low == kLowDistanceRepeat) {
            lowDistanceRepeat = kLowDistanceRepeats;
            distance += uint32_t(lowDistanceLast);
          } else {
            lowDistanceLast = int32_t(low);
            distance += low;
          }
        }
      }
      length += kBonusByUnit.bonus[distance >> kBonusUnitBits];
      pushNew(distance, length);
    } else if (e >= kFastShortStart) {
      distance = (e >> kFastValueShift) - kShortTag + extra(e);
      consume(e);
      length = kShortMatchLength;
      pushNew(distance, length);
    } else {
      uint32_t symbol = e >> kFastValueShift;
      if (symbol >= kSymbolCached) {
        consume(e);
        uint32_t i = symbol - kSymbolCached;
        distance = i == 0 ? cache0 : i == 1 ? cache1 : i == 2 ? cache2 : cache3;
        // Entries 0..i-1 move down one place.
        cache3 = i >= 3 ? cache2 : cache3;
        cache2 = i >= 2 ? cache1 : cache2;
        cache1 = i >= 1 ? cache0 : cache1;
        cache0 = distance;
        uint32_t r = repeatTable.fast[bits >> (64 - kQuickBits)];
        if (r == 0) [[unlikely]] r = searched(repeatTable, kFastBases.repeat);
        length = (r >> kFastValueShift) + extra(r);
        consume(r);
        lastMatchDistance = distance;
        lastMatchLength = length;
      } else if (symbol == kSymbolRepeatLast) {
        consume(e);
        if (lastMatchLength == 0) continue;
        length = lastMatchLength;
        distance = lastMatchDistance;
      } else {
        goto done;  // the careful loop reads the block end or the filter record
      }
    }
    // The source as an address (which cannot wrap around zero, see above),
    // compared with the window's start: where it lies before, the copy wraps.
    uintptr_t source = uintptr_t(out) - distance;
    if (source >= uintptr_t(win)) [[likely]] {
      CopyInside(out, out - distance, length, distance);
    } else {
      CopyWrapped(win, uint32_t(out - win), length, distance);
    }
    out += length;
    } while (--steps != 0);
  }
done:
  avail &= 63;
  reader.bytePos = int32_t(next - reader.buffer) - int32_t((avail + 7) >> 3);
  reader.bitPos = int32_t((8 - (avail & 7)) & 7);
  windowPos = uint32_t(out - win) & kWindowMask;
  distanceCache[0] = cache0;
  distanceCache[1] = cache1;
  distanceCache[2] = cache2;
  distanceCache[3] = cache3;
  return out != win + start || reader.bytePos != startByte || reader.bitPos != startBit;
}

bool LzDecoder::PpmStep() {
  int ch = ppm.DecodeByte();
  if (ch < 0) {
    ppmFailed = true;
    return false;
  }
  if (ch != escapeCode) {
    window[windowPos] = uint8_t(ch);
    windowPos = (windowPos + 1) & kWindowMask;
    return true;
  }
  int command = ppm.DecodeByte();
  switch (command) {
    case kEscapeNewTables:
      return ReadCodeTables();
    case -1:
    case kEscapeEndEntry:
      return false;
    case kEscapeFilter:
      return ReadFilterFromPpm();
    case kEscapeMatch: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; ++i) {
        int b = ppm.DecodeByte();
        if (b < 0) return false;
        distance = (distance << 8) | uint32_t(b);
      }
      int length = ppm.DecodeByte();
      if (length < 0) return false;
      CopyMatch(uint32_t(length) + kEscapeMatchMinLength, distance + kEscapeMatchMinDistance);
      return true;
    }
    case kEscapeRun: {
      int length = ppm.DecodeByte();
      if (length < 0) return false;
      CopyMatch(uint32_t(length) + kEscapeRunMinLength, 1);
      return true;
    }
    default:  // the escape byte itself; the command byte is dropped
      window[windowPos] = uint8_t(escapeCode);
      windowPos = (windowPos + 1) & kWindowMask;
      return true;
  }
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  if (distance <= windowPos && windowPos < kFastLimit && length <= kFlushDistance) {
    CopyInside(window + windowPos, window + windowPos - distance, length, distance);
    windowPos += length;
  } else {
    windowPos = CopyMasked(window, windowPos, length, distance);
  }
}

void LzDecoder::WriteRange(uint32_t start, uint32_t end) {
  if (start > end) {
    WriteClipped(window + start, kWindowSize - start);
    WriteClipped(window, end);
  } else {
    WriteClipped(window + start, end - start);
  }
}

void LzDecoder::WriteClipped(const uint8_t* bytes, uint32_t n) {
  if (bytesOut >= unpackedSize) return;
  int64_t left = unpackedSize - bytesOut;
  stream_->WriteUnpacked(bytes, int32_t(int64_t(n) < left ? int64_t(n) : left));
  bytesOut += n;
}
