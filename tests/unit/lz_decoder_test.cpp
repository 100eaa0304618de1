// The LZ decoder, one construct per test, on streams built bit by bit with
// zubpak's LzStreamWriter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "unit/lz_test_stream.h"
#include "zubpak/encode/lz_stream_writer.h"

namespace {

using test::AsText;
using test::DecodeEntry;
using test::MemoryDecodeStream;
using Bytes = std::vector<uint8_t>;

// A writer that has written a table set giving every symbol a code.
LzStreamWriter FlatWriter() {
  LzStreamWriter w;
  uint8_t lengths[kTableLengths];
  FlatTableLengths(lengths);
  w.Tables(lengths);
  return w;
}

void Literals(LzStreamWriter& w, const std::string& text) {
  for (char c : text) w.Literal(uint8_t(c));
}

Bytes Finish(LzStreamWriter& w, bool nextReadsTables = false) {
  w.EndEntry(nextReadsTables);
  EXPECT_TRUE(w.ok());
  return w.Bytes();
}

// A decoder over a stream that the test feeds entry by entry.
struct Session {
  MemoryDecodeStream stream;
  LzDecoder decoder{&stream};
  Session() { decoder.SetWindow(); }
  std::string Entry(const Bytes& packed, bool solid, int64_t size = 1 << 30) {
    stream.SetPacked(packed);
    stream.out.clear();
    decoder.unpackedSize = size;
    decoder.Decode(29, solid);
    return AsText(stream.out);
  }
};

// ---------------------------------------------------------------------------
// Symbols

TEST(LzDecoder, EntryThatEndsAtOnceWritesNothing) {
  LzStreamWriter w = FlatWriter();
  Session s;
  EXPECT_EQ("", s.Entry(Finish(w), false));
  EXPECT_EQ(0, s.decoder.bytesOut);
  for (int32_t n : s.stream.writes) EXPECT_EQ(0, n);
}

TEST(LzDecoder, LiteralsComeOutInOrder) {
  LzStreamWriter w = FlatWriter();
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  Literals(w, all);
  EXPECT_EQ(all, AsText(DecodeEntry(Finish(w), 256)));
}

TEST(LzDecoder, LongMatchesOfEveryLengthSlot) {
  for (int slot = 0; slot < 28; ++slot) {
    for (uint32_t extra : {0u, (1u << kLengthBits[slot]) - 1}) {
      uint32_t length = kLengthBase[slot] + 3 + extra;
      SCOPED_TRACE(length);
      LzStreamWriter w = FlatWriter();
      Literals(w, "abcde");
      w.LongMatch(length, 5);
      std::string want = "abcde";
      for (uint32_t i = 0; i < length; ++i) want += want[want.size() - 5];
      EXPECT_EQ(want, AsText(DecodeEntry(Finish(w), int64_t(want.size()))));
    }
  }
}

// Every distance slot, at its lowest and highest distance, over a history long
// enough for the farthest.
TEST(LzDecoder, LongMatchesOfEveryDistanceSlot) {
  std::string history;
  for (uint32_t i = 0; history.size() < kWindowSize - 64; ++i) history += char('A' + (i * 7 + i / 26) % 26);
  LzStreamWriter w = FlatWriter();
  Literals(w, history);
  std::string want = history;
  for (int ds = 0; ds < 60; ++ds) {
    uint32_t span = 1u << kDistanceSlots.bits[ds];
    for (uint32_t d : {kDistanceSlots.base[ds] + 1, kDistanceSlots.base[ds] + span}) {
      if (d > want.size()) continue;
      uint32_t length = 3 + (d >= 0x2000) + (d >= 0x40000) + 2;
      w.LongMatch(length, d);
      for (uint32_t i = 0; i < length; ++i) want += want[want.size() - d];
    }
  }
  Bytes packed = Finish(w);
  std::string got = AsText(DecodeEntry(packed, int64_t(want.size())));
  ASSERT_EQ(want.size(), got.size());
  EXPECT_TRUE(want == got);
}

// The edge cases below force exact symbols and fields with raw writes.

std::string Pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 5 + i / 23) % 23);
  return s;
}

// Length slot 0 with a distance of the given slot, all extra bits 0: the copy
// length the decoder makes of it.
size_t SlotZeroLengthAt(int distanceSlot) {
  std::string history = Pattern(kDistanceSlots.base[distanceSlot] + 100);
  LzStreamWriter w = FlatWriter();
  Literals(w, history);
  w.MainSymbol(kSymbolLong + 0);
  w.TableSymbol(kDistanceOffset, uint32_t(distanceSlot));
  w.Bits(0, kDistanceSlots.bits[distanceSlot] - 4);
  w.TableSymbol(kLowDistanceOffset, 0);
  std::string got = AsText(DecodeEntry(Finish(w), 1 << 30));
  std::string copied = got.substr(history.size());
  uint32_t d = kDistanceSlots.base[distanceSlot] + 1;
  EXPECT_EQ(history.substr(history.size() - d, copied.size()), copied);
  return copied.size();
}

TEST(LzDecoder, DistanceFrom0x2000AddsOneToTheLength) { EXPECT_EQ(4u, SlotZeroLengthAt(26)); }
TEST(LzDecoder, DistanceFrom0x40000AddsTwoToTheLength) { EXPECT_EQ(5u, SlotZeroLengthAt(36)); }
TEST(LzDecoder, DistanceBelow0x2000KeepsTheLength) { EXPECT_EQ(3u, SlotZeroLengthAt(25)); }

// Slot 10 has four extra bits: all of them come from the low-distance table.
TEST(LzDecoder, SlotsTenAndElevenTakeAllLowBitsFromTheLowDistanceTable) {
  for (int slot : {10, 11}) {
    std::string history = Pattern(200);
    LzStreamWriter w = FlatWriter();
    Literals(w, history);
    w.MainSymbol(kSymbolLong + 0);
    w.TableSymbol(kDistanceOffset, uint32_t(slot));
    w.TableSymbol(kLowDistanceOffset, 9);
    uint32_t d = kDistanceSlots.base[slot] + 1 + 9;
    std::string got = AsText(DecodeEntry(Finish(w), 1 << 20));
    EXPECT_EQ(history + history.substr(history.size() - d, 3), got) << slot;
  }
}

// Slot 9 has three extra bits, read directly; the low-distance table is not
// consulted (here it holds no codes at all, so consulting it would give 0 and
// take 15 bits).
TEST(LzDecoder, SlotsBelowTenNeverConsultTheLowDistanceTable) {
  uint8_t lengths[kTableLengths];
  FlatTableLengths(lengths);
  memset(lengths + kLowDistanceOffset, 0, kLowDistanceSymbols);
  LzStreamWriter w;
  w.Tables(lengths);
  std::string history = Pattern(100);
  Literals(w, history);
  w.MainSymbol(kSymbolLong + 0);
  w.TableSymbol(kDistanceOffset, 9);
  w.Bits(5, 3);  // distance 24 + 1 + 5 = 30
  w.Literal('!');
  std::string got = AsText(DecodeEntry(Finish(w), 1 << 20));
  EXPECT_EQ(history + history.substr(history.size() - 30, 3) + "!", got);
}

// Symbol 16 reuses the last low bits for its own match and the next 15 that
// code low bits; the 17th reads the table again.
TEST(LzDecoder, LowDistanceSymbol16CoversSixteenMatches) {
  std::string history = Pattern(5000);
  LzStreamWriter w = FlatWriter();
  Literals(w, history);
  std::string want = history;
  auto match = [&](uint32_t d, bool lowRepeat) {
    w.LongMatch(3, d, lowRepeat);
    for (int i = 0; i < 3; ++i) want += want[want.size() - d];
  };
  match(100 + 7, false);  // low bits: (106 - 96) & 15 = 10
  uint32_t sameLow = 0;
  for (uint32_t d = 40; d < 4000; ++d)
    if (LzStreamWriter::DistanceSlot(d) > 9 && ((d - 1 - kDistanceSlots.base[LzStreamWriter::DistanceSlot(d)]) & 15) == 10) {
      sameLow = d;
      break;
    }
  ASSERT_NE(0u, sameLow);
  match(sameLow, true);  // symbol 16
  EXPECT_EQ(15, w.LowDistanceRepeat());
  for (int i = 0; i < 15; ++i) match(sameLow + 16 * uint32_t(i % 3), false);  // no symbols written
  EXPECT_EQ(0, w.LowDistanceRepeat());
  match(333, false);  // the table again
  match(20, false);   // slot 8: plain extra bits, the repeat state is untouched
  Bytes packed = Finish(w);
  EXPECT_EQ(want, AsText(DecodeEntry(packed, 1 << 20)));
}

TEST(LzDecoder, ShortMatchesOfEverySlot) {
  std::string history = Pattern(300);
  for (int i = 0; i < 8; ++i) {
    for (uint32_t d : {kShortBase[i] + 1u, kShortBase[i] + (1u << kShortBits[i])}) {
      SCOPED_TRACE(d);
      LzStreamWriter w = FlatWriter();
      Literals(w, history);
      w.ShortMatch(d);
      std::string want = history;
      for (int k = 0; k < 2; ++k) want += want[want.size() - d];
      EXPECT_EQ(want, AsText(DecodeEntry(Finish(w), 1 << 20)));
    }
  }
}

// Matches push their distances into the cache; symbol 259 + i takes entry i
// and moves it to the front.
TEST(LzDecoder, CachedDistancesMoveToTheFront) {
  const struct {
    int index;
    uint32_t front;  // the distance that entry held: 40, 30, 20, 10 after the matches below
  } kCases[] = {{0, 40}, {1, 30}, {2, 20}, {3, 10}};
  std::string history = Pattern(200);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    LzStreamWriter w = FlatWriter();
    Literals(w, history);
    std::string want = history;
    for (uint32_t d : {10u, 20u, 30u, 40u}) {
      w.LongMatch(3, d);
      for (int i = 0; i < 3; ++i) want += want[want.size() - d];
    }
    w.CachedMatch(c.index, 7);
    for (int i = 0; i < 7; ++i) want += want[want.size() - c.front];
    Session s;
    EXPECT_EQ(want, s.Entry(Finish(w), false));
    uint32_t order[4] = {40, 30, 20, 10};
    std::vector<uint32_t> expect = {c.front};
    for (uint32_t d : order)
      if (d != c.front) expect.push_back(d);
    EXPECT_EQ(expect, std::vector<uint32_t>(s.decoder.distanceCache, s.decoder.distanceCache + 4));
    EXPECT_EQ(c.front, s.decoder.lastMatchDistance);
    EXPECT_EQ(7u, s.decoder.lastMatchLength);
  }
}

TEST(LzDecoder, CachedMatchLengthsCoverEveryRepeatSlot) {
  std::string history = Pattern(50);
  for (int slot = 0; slot < 28; ++slot) {
    uint32_t length = kLengthBase[slot] + 2 + ((1u << kLengthBits[slot]) - 1);
    LzStreamWriter w = FlatWriter();
    Literals(w, history);
    w.ShortMatch(3);
    w.CachedMatch(0, length);
    std::string want = history;
    for (uint32_t i = 0; i < 2 + length; ++i) want += want[want.size() - 3];
    EXPECT_EQ(want, AsText(DecodeEntry(Finish(w), 1 << 20))) << slot;
  }
}

TEST(LzDecoder, RepeatOfTheLastMatchBeforeAnyMatchDoesNothing) {
  LzStreamWriter w = FlatWriter();
  Literals(w, "ab");
  w.RepeatLast();
  Literals(w, "c");
  EXPECT_EQ("abc", AsText(DecodeEntry(Finish(w), 100)));
}

TEST(LzDecoder, RepeatOfTheLastMatchCopiesItAgainAndKeepsTheCache) {
  LzStreamWriter w = FlatWriter();
  Literals(w, "0123456789");
  w.LongMatch(4, 10);  // "0123"
  w.ShortMatch(2);     // "23"
  w.RepeatLast();      // "23" again: length 2, distance 2
  Session s;
  EXPECT_EQ("0123456789" "0123" "23" "23", s.Entry(Finish(w), false));
  EXPECT_EQ((std::vector<uint32_t>{2, 10, 0, 0}),
            std::vector<uint32_t>(s.decoder.distanceCache, s.decoder.distanceCache + 4));
}

TEST(LzDecoder, OverlappingMatchesRepeatTheirPattern) {
  for (uint32_t d : {1u, 2u, 3u, 7u, 8u, 9u}) {
    LzStreamWriter w = FlatWriter();
    std::string seed = Pattern(d);
    Literals(w, seed);
    w.LongMatch(250, d);
    std::string want = seed;
    for (int i = 0; i < 250; ++i) want += want[want.size() - d];
    EXPECT_EQ(want, AsText(DecodeEntry(Finish(w), 1 << 20))) << d;
  }
}

// Every short distance with lengths around each copy width, one after another
// in a long stream, so the fast loop copies them: the bytes are those of a
// byte-by-byte copy.
TEST(LzDecoder, MatchesOfShortDistancesAndEveryLengthClass) {
  LzStreamWriter w = FlatWriter();
  std::string want = Pattern(300);
  Literals(w, want);
  std::vector<uint32_t> distances;
  for (uint32_t d = 1; d <= 20; ++d) distances.push_back(d);
  for (uint32_t d : {31u, 32u, 33u, 100u, 257u}) distances.push_back(d);
  for (uint32_t d : distances) {
    for (uint32_t length = 3; length <= 40; ++length) {
      w.LongMatch(length, d);
      for (uint32_t i = 0; i < length; ++i) want += want[want.size() - d];
      char c = char('A' + (length + d) % 26);
      w.Literal(uint8_t(c));
      want += c;
    }
    for (uint32_t length : {64u, 100u, 255u}) {
      w.LongMatch(length, d);
      for (uint32_t i = 0; i < length; ++i) want += want[want.size() - d];
    }
    if (d <= 256) {
      w.ShortMatch(d);
      want += want[want.size() - d];
      want += want[want.size() - d];
    }
  }
  std::string got = AsText(DecodeEntry(Finish(w), int64_t(want.size())));
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], got[i]) << "at " << i;
}

// ---------------------------------------------------------------------------
// Code tables

// Item lists for TablesRaw: each length as itself (plain coding), zeros in
// runs of 18/19 where there are three or more.
std::vector<LzStreamWriter::LengthItem> PlainItems(const uint8_t* lengths) {
  std::vector<LzStreamWriter::LengthItem> items;
  for (int i = 0; i < kTableLengths;) {
    int run = 0;
    while (i + run < kTableLengths && lengths[i + run] == 0) ++run;
    if (run < 3) {
      items.push_back({lengths[i], 0});
      ++i;
      continue;
    }
    int take = run > 138 ? 138 : run;
    if (run - take > 0 && run - take < 3) take -= 3;
    items.push_back(take <= 10 ? LzStreamWriter::LengthItem{18, uint8_t(take - 3)}
                               : LzStreamWriter::LengthItem{19, uint8_t(take - 11)});
    i += take;
  }
  return items;
}

// Every bit-length symbol with a 5-bit code.
const std::vector<uint8_t> kFlatBitLengthNibbles(20, 5);

// Main-table lengths: the given symbols with the given length, the rest 0.
std::vector<uint8_t> MainLengths(std::initializer_list<int> symbols, uint8_t length) {
  std::vector<uint8_t> l(kTableLengths, 0);
  for (int sym : symbols) l[size_t(sym)] = length;
  return l;
}

TEST(LzDecoder, BitLength15WithCountZeroIsARealLength15) {
  // Symbol 0: 15 then count 0 (length 15); 1: 0; 2: 1; 3..17: 15 then 13
  // (fifteen zeros); 18: 2; 19: 3.
  const std::vector<uint8_t> nibbles = {15, 0, 0, 1, 15, 13, 2, 3};
  std::vector<uint8_t> lengths = MainLengths({'a', 'b', 'd', 256}, 2);  // 'c' is a lone zero: item 0
  LzStreamWriter w;
  w.TablesRaw(false, nibbles, PlainItems(lengths.data()));
  Literals(w, "abdd");
  EXPECT_EQ("abdd", AsText(DecodeEntry(Finish(w), 100)));
}

TEST(LzDecoder, BitLength15WithCountThreeGivesFiveZeros) {
  // 0..4: 15 then 3 (five zeros); 5: 1; 6..17: 15 then 10 (twelve zeros); 18, 19: 2.
  const std::vector<uint8_t> nibbles = {15, 3, 1, 15, 10, 2, 2};
  std::vector<uint8_t> lengths = MainLengths({'x', 'y', 'z', 256}, 5);
  LzStreamWriter w;
  w.TablesRaw(false, nibbles, PlainItems(lengths.data()));
  Literals(w, "zyx");
  EXPECT_EQ("zyx", AsText(DecodeEntry(Finish(w), 100)));
}

// Repeat and zero-run items, each checked through the lengths the decoder
// built: the writer computes them by the same rules, and the stream decodes
// only when both agree.
TEST(LzDecoder, RepeatCode16WithField7RepeatsTheLengthTenTimes) {
  std::vector<LzStreamWriter::LengthItem> items = {{19, 97 - 11}, {8, 0}, {16, 7}};  // 'a' and 10 more: 97..107
  items.push_back({19, 138 - 11});  // 108..245
  items.push_back({18, 10 - 3});    // 246..255
  items.push_back({8, 0});          // 256
  items.push_back({19, 138 - 11});  // up to 394, then the run below clips at 404
  items.push_back({19, 20 - 11});
  LzStreamWriter w;
  w.TablesRaw(false, kFlatBitLengthNibbles, items);
  for (int i = 97; i <= 107; ++i) EXPECT_EQ(8, w.Lengths()[i]) << i;
  EXPECT_EQ(0, w.Lengths()[108]);
  Literals(w, "abcdefghijk");
  EXPECT_EQ("abcdefghijk", AsText(DecodeEntry(Finish(w), 100)));
}

TEST(LzDecoder, ZeroRun19WithField127WritesZerosClippedAtTheLastLength) {
  std::vector<LzStreamWriter::LengthItem> items = {{19, 97 - 11}, {1, 0}, {19, 127}, {19, 20 - 11}, {1, 0}};
  // 'a' = 97 has length 1, 98..235 zero (138), 236..255 zero (20), 256 length 1,
  // then 147 places are left: one run of 138 and one clipped after 9 of its 138.
  items.push_back({19, 127});
  items.push_back({19, 127});
  LzStreamWriter w;
  w.TablesRaw(false, kFlatBitLengthNibbles, items);
  Literals(w, "aaa");
  EXPECT_EQ("aaa", AsText(DecodeEntry(Finish(w), 100)));
}

TEST(LzDecoder, RepeatCodeAtTheFirstLengthRepeatsZero) {
  std::vector<LzStreamWriter::LengthItem> items = {{16, 0}, {19, 97 - 11 - 3}, {3, 0}, {3, 0},
                                                   {19, 138 - 11}, {19, 19 - 11}, {3, 0}};
  LzStreamWriter w;
  w.TablesRaw(false, kFlatBitLengthNibbles, items);  // 404 - 257 lengths left unwritten
  ASSERT_EQ(0, w.Lengths()[0]);
  ASSERT_EQ(3, w.Lengths()[97]);
  ASSERT_EQ(3, w.Lengths()[256]);
  // The rest of the 404 lengths as a zero run, then the symbols.
  LzStreamWriter v;
  items.push_back({19, 138 - 11});
  items.push_back({18, 9 - 3});
  v.TablesRaw(false, kFlatBitLengthNibbles, items);
  Literals(v, "ab");
  EXPECT_EQ("ab", AsText(DecodeEntry(Finish(v), 100)));
}

// A second table set with header bit 14 adds its lengths to the first set's.
TEST(LzDecoder, Bit14CodesLengthsAsDifferencesToThePreviousSet) {
  std::vector<uint8_t> first = MainLengths({'p', 'q', 256}, 2);
  LzStreamWriter w;
  w.TablesRaw(false, kFlatBitLengthNibbles, PlainItems(first.data()));
  Literals(w, "pq");
  w.EndBlockNewTables();
  // Differences: 'p' 2 -> 3 (+1), 'q' 2 -> 3 (+1), 'r' 0 -> 3 (+3), 256 2 -> 3 (+1) and 's' 0 -> 3.
  std::vector<LzStreamWriter::LengthItem> items;
  for (int i = 0; i < kTableLengths; ++i) {
    int want = (i >= 'p' && i <= 's') || i == 256 ? 3 : 0;
    items.push_back({uint8_t((want - first[size_t(i)]) & 15), 0});
  }
  w.TablesRaw(true, kFlatBitLengthNibbles, items);
  EXPECT_EQ(3, w.Lengths()['r']);
  Literals(w, "srqp");
  EXPECT_EQ("pqsrqp", AsText(DecodeEntry(Finish(w), 100)));
}

// Without bit 14 the same items mean the lengths themselves.
TEST(LzDecoder, Bit14ClearForgetsThePreviousSet) {
  std::vector<uint8_t> first = MainLengths({'p', 'q', 256}, 2);
  std::vector<uint8_t> second = MainLengths({'u', 'v', 256}, 2);
  LzStreamWriter w;
  w.TablesRaw(false, kFlatBitLengthNibbles, PlainItems(first.data()));
  Literals(w, "qp");
  w.EndBlockNewTables();
  w.TablesRaw(false, kFlatBitLengthNibbles, PlainItems(second.data()));
  Literals(w, "uv");
  EXPECT_EQ("qpuv", AsText(DecodeEntry(Finish(w), 100)));
}

TEST(LzDecoder, AutomaticTableCodingPicksDeltasAndRunsThatDecode) {
  LzStreamWriter w;
  uint8_t lengths[kTableLengths];
  FlatTableLengths(lengths);
  w.Tables(lengths);
  Literals(w, "first");
  for (int round = 0; round < 4; ++round) {
    lengths['f' + round] = uint8_t(8 + round);
    lengths[kDistanceOffset + 40 + round] = 0;
    w.EndBlockNewTables();
    w.Tables(lengths);
    w.Literal('x');
    w.Literal(uint8_t('0' + round));
    w.LongMatch(3, 2);
  }
  EXPECT_EQ("firstx0x0xx1x1xx2x2xx3x3x", AsText(DecodeEntry(Finish(w), 100)));
}

// ---------------------------------------------------------------------------
// Entries, solid sequences and output

TEST(LzDecoder, SolidEntryAfterBit14ClearReadsNoTables) {
  Session s;
  LzStreamWriter w = FlatWriter();
  Literals(w, "first entry");
  EXPECT_EQ("first entry", s.Entry(Finish(w, false), false));
  EXPECT_TRUE(s.decoder.tablesValid);
  w.FinishEntry();
  w.StartEntry(true);
  Literals(w, " and on");
  w.LongMatch(5, 18);  // back into the first entry: "first"
  EXPECT_EQ(" and onfirst", s.Entry(Finish(w), true));
}

TEST(LzDecoder, SolidEntriesCarryWindowCacheAndLastMatch) {
  Session s;
  LzStreamWriter w = FlatWriter();
  Literals(w, "0123456789");
  w.LongMatch(4, 7);  // "3456", cache {7}
  EXPECT_EQ("0123456789" "3456", s.Entry(Finish(w, false), false));
  w.FinishEntry();
  w.StartEntry(true);
  w.CachedMatch(0, 3);  // distance 7 from the first entry
  w.RepeatLast();       // again: length 3, distance 7
  std::string all = "01234567893456";
  for (int i = 0; i < 6; ++i) all += all[all.size() - 7];
  EXPECT_EQ(all.substr(14), s.Entry(Finish(w), true));
}

TEST(LzDecoder, SolidEntryAfterBit14SetReadsNewTables) {
  Session s;
  LzStreamWriter w = FlatWriter();
  Literals(w, "ab");
  EXPECT_EQ("ab", s.Entry(Finish(w, true), false));
  EXPECT_FALSE(s.decoder.tablesValid);
  w.FinishEntry();
  w.StartEntry(true);
  std::vector<uint8_t> second = MainLengths({'c', 256}, 1);
  w.Tables(second.data());
  Literals(w, "cc");
  w.LongMatch(3, 4);  // refused: no codes for matches in this set
  EXPECT_FALSE(w.ok());
  LzStreamWriter v = FlatWriter();
  Literals(v, "ab");
  Finish(v, true);
  v.FinishEntry();
  v.StartEntry(true);
  v.Tables(second.data());
  Literals(v, "cc");
  EXPECT_EQ("cc", s.Entry(Finish(v), true));
}

TEST(LzDecoder, NonSolidEntryStartsAfresh) {
  Session s;
  LzStreamWriter w = FlatWriter();
  Literals(w, "abcdef");
  w.LongMatch(3, 6);
  s.Entry(Finish(w), false);
  LzStreamWriter v = FlatWriter();  // fresh tables, as a non-solid entry must read them
  Literals(v, "xy");
  v.CachedMatch(0, 2);  // the cache was reset: distance 0
  std::string got = s.Entry(Finish(v), false);
  EXPECT_EQ(4u, got.size());
  EXPECT_EQ("xy", got.substr(0, 2));
  EXPECT_EQ(0u, s.decoder.distanceCache[1]);
  EXPECT_EQ(4u, s.decoder.windowPos);  // the window position started again at 0
}

TEST(LzDecoder, UnknownVersionsProduceNothing) {
  LzStreamWriter w = FlatWriter();
  Literals(w, "data");
  Bytes packed = Finish(w);
  for (int version : {20, 26, 0, 30, 37}) {
    MemoryDecodeStream stream(packed);
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    decoder.unpackedSize = 4;
    decoder.Decode(version, false);
    EXPECT_TRUE(stream.requests.empty()) << version;
    EXPECT_TRUE(stream.out.empty()) << version;
  }
}

TEST(LzDecoder, OutputIsClippedAtTheUnpackedSize) {
  LzStreamWriter w = FlatWriter();
  Literals(w, "0123456789");
  Session s;
  EXPECT_EQ("0123", s.Entry(Finish(w), false, 4));
  EXPECT_EQ(10, s.decoder.bytesOut);
}

// Once a flush in the loop has passed the unpacked size the entry ends at once,
// without decoding the rest or flushing again.
TEST(LzDecoder, FlushPastTheUnpackedSizeEndsTheEntryAtOnce) {
  LzStreamWriter w = FlatWriter();
  Literals(w, "abc");
  for (int i = 0; i < 20000; ++i) w.LongMatch(255, 3);  // about 5 MB
  Session s;
  EXPECT_EQ("abcabcabca", s.Entry(Finish(w), false, 10));
  EXPECT_GE(s.decoder.bytesOut, int64_t(kWindowSize - 259));
  EXPECT_LT(s.decoder.bytesOut, int64_t(kWindowSize));
  EXPECT_EQ(s.decoder.bytesOut, int64_t(s.decoder.flushPos));
}

TEST(LzDecoder, PpmBlockHeaderEndsTheEntryForNow) {
  LzStreamWriter w;
  w.PpmHeaderBit();
  w.Bits(0, 32);
  Session s;
  EXPECT_EQ("", s.Entry(w.Bytes(), false));
  EXPECT_EQ(LzDecoder::PpmBlock, s.decoder.blockKind);
}

TEST(LzDecoder, PpmBlockAfterAnLzBlockEndsWithWhatWasDecoded) {
  LzStreamWriter w = FlatWriter();
  Literals(w, "before");
  w.EndBlockNewTables();
  w.PpmHeaderBit();
  w.Bits(0, 32);
  EXPECT_EQ("before", AsText(DecodeEntry(w.Bytes(), 100)));
}

// The bits after symbol 257 are literals, not a record the filters can take:
// the entry ends there, and what came before is still written.
TEST(LzDecoder, UnreadableFilterRecordEndsTheEntryAfterAFinalFlush) {
  LzStreamWriter w = FlatWriter();
  Literals(w, "kept");
  w.FilterSymbol();
  Literals(w, "lost");
  EXPECT_EQ("kept", AsText(DecodeEntry(Finish(w), 100)));
}

// ---------------------------------------------------------------------------
// Input and damage

TEST(LzDecoder, RefillAsksForMultiplesOf16AndMovesOnlyPastHalfTheBuffer) {
  const struct {
    int32_t bytePos;
    bool moves;
  } kCases[] = {{16384, false}, {16385, true}};
  for (const auto& c : kCases) {
    MemoryDecodeStream stream(Bytes(100000, 0x55));
    LzDecoder decoder(&stream);
    decoder.inputEnd = 32000;
    decoder.reader.bytePos = c.bytePos;
    ASSERT_TRUE(decoder.RefillInput());
    if (c.moves) {
      EXPECT_EQ(0, decoder.reader.bytePos);
      int32_t unread = 32000 - c.bytePos;
      EXPECT_EQ((32768 - unread) & ~15, stream.requests[0]);
      EXPECT_EQ(unread + stream.requests[0], decoder.inputEnd);
    } else {
      EXPECT_EQ(c.bytePos, decoder.reader.bytePos);
      EXPECT_EQ(768, stream.requests[0]);
      EXPECT_EQ(32768, decoder.inputEnd);
    }
    EXPECT_EQ(decoder.inputEnd - 30, decoder.inputSafeEnd);
  }
}

TEST(LzDecoder, RefillAtTheEndOfThePackedDataSucceeds) {
  MemoryDecodeStream stream;
  LzDecoder decoder(&stream);
  decoder.inputEnd = 100;
  decoder.reader.bytePos = 90;
  EXPECT_TRUE(decoder.RefillInput());
  EXPECT_EQ(100, decoder.inputEnd);
  EXPECT_EQ(70, decoder.inputSafeEnd);
}

TEST(LzDecoder, RefillAsksNoMoreOnceThePackedDataHasEnded) {
  // Through the last bytes of an entry the main loop refills before every
  // symbol; each ask would cost a read and a break check (the message pump).
  MemoryDecodeStream stream;
  LzDecoder decoder(&stream);
  decoder.inputEnd = 100;
  decoder.reader.bytePos = 90;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(decoder.RefillInput());
  EXPECT_EQ(1u, stream.requests.size());
  EXPECT_EQ(70, decoder.inputSafeEnd);
}

TEST(LzDecoder, RefillFailsOnAReadErrorOrPastTheValidBytes) {
  MemoryDecodeStream stream(Bytes(100, 1));
  stream.failAfter = 0;
  LzDecoder decoder(&stream);
  decoder.inputEnd = 50;
  decoder.reader.bytePos = 10;
  EXPECT_FALSE(decoder.RefillInput());
  EXPECT_EQ(20, decoder.inputSafeEnd);  // recomputed all the same
  decoder.reader.bytePos = 51;
  EXPECT_FALSE(decoder.RefillInput());
}

// Input in small pieces and output over several window turns: the bytes come
// out the same, written in pieces that never pass the window's unwritten data.
TEST(LzDecoder, LongOutputWrapsTheWindowAndSurvivesSmallReads) {
  LzStreamWriter w = FlatWriter();
  std::string seed = Pattern(1000);
  Literals(w, seed);
  std::string want = seed;
  uint32_t d = 1000;
  while (want.size() < 9 * 1024 * 1024) {
    w.LongMatch(255, d);
    for (int i = 0; i < 255; ++i) want += want[want.size() - d];
    d = d == 1000 ? 999 : 1000;
    if (want.size() % 7 == 0) w.Literal('!'), want += '!';
  }
  Bytes packed = Finish(w);
  for (size_t chunk : {size_t(0), size_t(7), size_t(4096)}) {
    SCOPED_TRACE(chunk);
    MemoryDecodeStream stream(packed);
    stream.chunk = chunk;
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    decoder.unpackedSize = int64_t(want.size());
    decoder.Decode(29, false);
    ASSERT_EQ(want.size(), stream.out.size());
    EXPECT_TRUE(AsText(stream.out) == want);
    for (int32_t r : stream.requests) EXPECT_EQ(0, r % 16);
    EXPECT_GE(stream.writes.size(), 3u);
    for (int32_t n : stream.writes) EXPECT_LE(n, int32_t(kWindowSize));
  }
}

// Damaged streams: cut anywhere, one byte flipped anywhere, or a read error.
// The decoder ends without a crash; what it wrote is a prefix-sized piece of
// at most the entry's size.
TEST(LzDecoder, DamagedStreamsEndQuietly) {
  LzStreamWriter w = FlatWriter();
  std::string text = Pattern(3000);
  Literals(w, text);
  for (int i = 0; i < 200; ++i) w.LongMatch(10 + i % 50, 1 + uint32_t(i * 13) % 2900);
  Bytes packed = Finish(w);
  std::string full = AsText(DecodeEntry(packed, 1 << 20));
  for (size_t cut = 0; cut < packed.size(); cut += 97) {
    Bytes b(packed.begin(), packed.begin() + long(cut));
    std::string got = AsText(DecodeEntry(b, int64_t(full.size())));
    EXPECT_LE(got.size(), full.size());
  }
  for (size_t at = 0; at < packed.size(); at += 31) {
    Bytes b = packed;
    b[at] ^= 0xA5;
    std::string got = AsText(DecodeEntry(b, int64_t(full.size())));
    EXPECT_LE(got.size(), full.size());
  }
  MemoryDecodeStream stream(packed);
  stream.failAfter = 0;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = int64_t(full.size());
  decoder.Decode(29, false);
  EXPECT_TRUE(stream.out.empty());  // the first refill failed: no final flush
}

}  // namespace

namespace {

// The longest match, ending exactly where the window's unwritten data begins,
// must not make the window look empty: the 4 MB before it would never be
// written out.
TEST(LzDecoder, LongestMatchUpToTheUnwrittenDataIsStillWrittenOut) {
  LzStreamWriter w = FlatWriter();
  const uint32_t before = kWindowSize - 260;  // the match then ends at the window's start
  w.Literal('a');
  uint32_t made = 1;
  while (made < before) {
    uint32_t n = before - made < 258 ? before - made : 258;
    w.LongMatch(n, 1);
    made += n;
  }
  w.LongMatch(260, 0x40000);  // the longest copy: 3 + 255 + 2 for the far distance
  w.Literal('X');
  std::vector<uint8_t> out = DecodeEntry(Finish(w), int64_t(before) + 261);
  ASSERT_EQ(size_t(before) + 261, out.size());
  EXPECT_EQ(std::string(before + 260, 'a') + "X", AsText(out));
}

}  // namespace

namespace {

// A literal and the longest match together end exactly where the window's
// unwritten data begins: the window must still be written out before it is
// overwritten, however the decoder groups its symbols.
TEST(LzDecoder, LiteralAndLongestMatchUpToTheUnwrittenDataAreStillWrittenOut) {
  LzStreamWriter w = FlatWriter();
  const uint32_t before = kWindowSize - 261;  // the literal and the match then end at the window's start
  w.Literal('a');
  uint32_t made = 1;
  while (made < before) {
    uint32_t n = before - made < 258 ? before - made : 258;
    if (n < 3) {
      w.Literal('a');
      n = 1;
    } else {
      w.LongMatch(n, 1);
    }
    made += n;
  }
  w.Literal('b');
  w.LongMatch(260, 0x40000);
  for (int i = 0; i < 300; ++i) w.Literal('X');
  std::vector<uint8_t> out = DecodeEntry(Finish(w), int64_t(kWindowSize) + 300);
  ASSERT_EQ(size_t(kWindowSize) + 300, out.size());
  EXPECT_TRUE(std::string(before, 'a') + "b" + std::string(260, 'a') + std::string(300, 'X') == AsText(out));
}

// Matches reaching back almost the whole window: the source starts just ahead
// of the destination (behind the window's end), so it runs into the bytes the
// match itself writes. Taken byte by byte in order, each is read before it is
// overwritten; at a distance of exactly 4 MB every byte stays as it was.
TEST(LzDecoder, FarMatchesIntoTheirOwnBytesCopyInOrder) {
  LzStreamWriter w = FlatWriter();
  std::string want = Pattern(1000);
  Literals(w, want);
  uint32_t d = 1000;
  while (want.size() < kWindowSize + 5000) {
    w.LongMatch(255, d);
    for (int i = 0; i < 255; ++i) want += want[want.size() - d];
    d = d == 1000 ? 997 : 1000;
    if (want.size() % 5 == 0) w.Literal('!'), want += '!';
  }
  for (uint32_t back : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 0u}) {
    for (uint32_t length : {5u, 8u, 12u, 16u, 30u, 40u, 255u}) {
      uint32_t distance = kWindowSize - back;
      w.LongMatch(length, distance);
      for (uint32_t i = 0; i < length; ++i) want += want[want.size() - distance];
      w.Literal('-');
      want += '-';
    }
  }
  std::string got = AsText(DecodeEntry(Finish(w), int64_t(want.size())));
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], got[i]) << "at " << i;
}

}  // namespace
