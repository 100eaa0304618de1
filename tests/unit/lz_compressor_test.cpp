// zubpak's LZ compressor, in process: whatever it packs the decoder brings back,
// at every level, alone and as solid sequences, and it packs what repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "unit/lz_test_stream.h"
#include "zubpak/encode/lz_compressor.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(size_t n, unsigned seed) {
  static const char* kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon, ", "zeta. ", "eta ", "theta "};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += kWords[gen() % 8];
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(gen());
  return b;
}

// Records of 16 bytes whose pointers move in steps of 16: long matches whose
// low distance bits repeat, the case of the low-distance repeat symbol.
Bytes Records(size_t n) {
  Bytes b;
  for (uint32_t i = 0; b.size() < n; ++i) {
    uint32_t fields[4] = {0x400000 + (i % 97) * 16, i * 3 % 1000, 0xDEADBEEF, (i % 13) * 64};
    b.insert(b.end(), reinterpret_cast<uint8_t*>(fields), reinterpret_cast<uint8_t*>(fields) + 16);
  }
  b.resize(n);
  return b;
}

Bytes Runs() {
  Bytes b(270003, 0);
  for (size_t i = 0; i < 200000; ++i) b[i] = 'a';
  b[200000] = b[200001] = b[200002] = 'b';
  return b;
}

const struct {
  const char* label;
  Bytes data;
} kData[] = {
    {"text", Text(200000, 1)},   {"random", Random(100000, 2)}, {"records", Records(300000)},
    {"runs", Runs()},            {"one byte", Bytes{'x'}},      {"two bytes", Bytes{'x', 'y'}},
    {"nothing", Bytes{}},        {"mixed", [] {
       Bytes b = Text(50000, 3), r = Random(30000, 4);
       b.insert(b.end(), r.begin(), r.end());
       b.insert(b.end(), r.begin(), r.end());
       return b;
     }()},
};

TEST(LzCompressor, EveryLevelRoundTripsEveryKindOfData) {
  for (int level = 1; level <= 5; ++level) {
    for (const auto& d : kData) {
      SCOPED_TRACE(testing::Message() << d.label << " level " << level);
      LzCompressor compressor(level);
      Bytes packed = compressor.Compress(d.data.data(), d.data.size(), false);
      Bytes out = test::DecodeEntry(packed, int64_t(d.data.size()));
      ASSERT_EQ(d.data.size(), out.size());
      EXPECT_TRUE(out == d.data);
    }
  }
}

TEST(LzCompressor, RepeatingDataPacksSmall) {
  const struct {
    const char* label;
    Bytes data;
    double atMost;  // packed / unpacked at level 3
  } kCases[] = {{"text", Text(200000, 1), 0.40}, {"records", Records(300000), 0.25}, {"runs", Runs(), 0.01}};
  for (const auto& c : kCases) {
    LzCompressor compressor(3);
    Bytes packed = compressor.Compress(c.data.data(), c.data.size(), false);
    EXPECT_LT(double(packed.size()), c.atMost * double(c.data.size())) << c.label;
  }
}

// Text, random bytes, text: the statistics change sharply twice. Blocks that end
// where they change are smaller than fixed-size blocks over the same parse,
// and both come back exactly, alone and as the second entry of a solid pair.
TEST(LzCompressor, BlocksEndWhereTheStatisticsChange) {
  Bytes data = Text(150000, 11), noise = Random(120000, 12), tail = Text(150000, 13);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), tail.begin(), tail.end());
  for (int level = 1; level <= 5; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    size_t sizes[2];
    for (bool split : {false, true}) {
      LzCompressor compressor(level);
      compressor.SplitBlocks(split);
      Bytes packed = compressor.Compress(data.data(), data.size(), false);
      sizes[split] = packed.size();
      ASSERT_TRUE(test::DecodeEntry(packed, int64_t(data.size())) == data) << "split " << split;

      Bytes second = compressor.Compress(data.data(), data.size(), true);
      test::MemoryDecodeStream stream;
      LzDecoder decoder(&stream);
      decoder.SetWindow();
      stream.SetPacked(packed);
      decoder.unpackedSize = int64_t(data.size());
      decoder.Decode(29, false);
      stream.SetPacked(second);
      stream.out.clear();
      decoder.Decode(29, true);
      ASSERT_TRUE(stream.out == data) << "solid, split " << split;
    }
    EXPECT_LT(sizes[1], sizes[0]);  // the split version, strictly: the blocks did end
  }
}

// Many short shifts between kinds of data, so blocks end often and a block may
// keep the tables in force or read new ones: every combination decodes exactly.
TEST(LzCompressor, FrequentStatisticsChangesRoundTrip) {
  Bytes data;
  for (unsigned i = 0; i < 24; ++i) {
    Bytes part = i % 3 == 0   ? Text(9000 + i * 700, 50 + i)
                 : i % 3 == 1 ? Random(6000 + i * 300, 80 + i)
                              : Records(20000);
    data.insert(data.end(), part.begin(), part.end());
  }
  for (int level : {3, 4, 5}) {
    SCOPED_TRACE(level);
    LzCompressor compressor(level);
    Bytes packed = compressor.Compress(data.data(), data.size(), false);
    ASSERT_TRUE(test::DecodeEntry(packed, int64_t(data.size())) == data);
  }
}

// Level 5 prices each stretch a second time at the code lengths its first path
// gives: smaller than one pass at the recent tokens' lengths wherever the
// statistics move, and it still decodes exactly.
TEST(LzCompressor, SecondPassAtTheStretchsOwnLengthsPacksSmaller) {
  Bytes shifting;
  for (unsigned i = 0; i < 12; ++i) {
    Bytes part = i % 2 == 0 ? Text(30000, 60 + i) : Records(40000);
    shifting.insert(shifting.end(), part.begin(), part.end());
  }
  const struct {
    const char* label;
    Bytes data;
  } kCases[] = {{"text", Text(300000, 21)}, {"records", Records(300000)}, {"text and records in turn", shifting}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    size_t sizes[2];
    for (bool two : {false, true}) {
      LzCompressor compressor(5);
      compressor.TwoPasses(two);
      Bytes packed = compressor.Compress(c.data.data(), c.data.size(), false);
      ASSERT_TRUE(test::DecodeEntry(packed, int64_t(c.data.size())) == c.data) << "two passes " << two;
      sizes[two] = packed.size();
    }
    EXPECT_LT(sizes[1], sizes[0]) << "one pass " << sizes[0] << " bytes, two passes " << sizes[1];
  }
}

// A solid sequence through one compressor and one decoder, the way an archive
// and its extraction go: later entries match into earlier ones and come back.
TEST(LzCompressor, SolidSequencesCarryTheirStateAcrossEntries) {
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    LzCompressor compressor(level);
    test::MemoryDecodeStream stream;
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    Bytes base = Random(30000, 7);
    size_t solidTotal = 0, aloneTotal = 0;
    for (int i = 0; i < 12; ++i) {
      Bytes entry(base.begin() + i * 1000, base.begin() + i * 1000 + 8000);
      Bytes extra = i % 4 == 3 ? Random(3000, 20 + unsigned(i)) : Text(500, 30 + unsigned(i));
      entry.insert(entry.end(), extra.begin(), extra.end());
      bool solid = i > 0;
      Bytes packed = compressor.Compress(entry.data(), entry.size(), solid);
      solidTotal += packed.size();
      LzCompressor alone(level);
      aloneTotal += alone.Compress(entry.data(), entry.size(), false).size();
      stream.SetPacked(packed);
      stream.out.clear();
      decoder.unpackedSize = int64_t(entry.size());
      decoder.Decode(29, solid);
      ASSERT_TRUE(stream.out == entry) << "entry " << i;
    }
    EXPECT_LT(solidTotal * 2, aloneTotal);
  }
}

// Fed in pieces of any size the compressor writes the same bytes as given the
// data whole: the parse, the match finder (the trees of levels 4-5 too) and the
// blocks wait for the data they need. Runs, text, noise and records in turn,
// so that matches reach across the cuts.
TEST(LzCompressor, PiecesOfAnySizeGiveTheSameBytes) {
  Bytes data;
  for (int i = 0; i < 2; ++i)
    for (const auto& d : kData) data.insert(data.end(), d.data.begin(), d.data.end());
  for (int level = 1; level <= 5; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    LzCompressor whole(level);
    Bytes expected = whole.Compress(data.data(), data.size(), false);
    for (size_t largest : {size_t(1), size_t(700), size_t(70000)}) {
      SCOPED_TRACE(testing::Message() << "pieces up to " << largest);
      LzCompressor pieces(level);
      std::mt19937 gen(unsigned(level * 100 + largest));
      Bytes packed;
      pieces.Begin(false);
      for (size_t at = 0; at < data.size();) {
        size_t n = std::min(data.size() - at, 1 + size_t(gen()) % largest);
        if (largest == 1 && at > 20000) n = data.size() - at;  // a byte at a time for a while
        pieces.Feed(data.data() + at, n, &packed);
        at += n;
      }
      pieces.Finish(&packed);
      EXPECT_TRUE(packed == expected) << packed.size() << " bytes against " << expected.size();
    }
  }
}

// A stretch of level 5 that reaches the limit of kept matches ends early; the
// parse still depends on the data alone, not on how it was fed, and decodes.
TEST(LzCompressor, StretchesEndedByTheKeptMatchesLimit) {
  Bytes data;
  for (const auto& d : kData) data.insert(data.end(), d.data.begin(), d.data.end());
  auto limited = [] {
    auto c = std::make_unique<LzCompressor>(5);
    c->LimitKeptMatches(2000);
    return c;
  };
  Bytes expected = limited()->Compress(data.data(), data.size(), false);
  ASSERT_TRUE(test::DecodeEntry(expected, int64_t(data.size())) == data);
  EXPECT_FALSE(expected == LzCompressor(5).Compress(data.data(), data.size(), false));  // the limit took effect
  for (size_t largest : {size_t(700), size_t(70000)}) {
    auto pieces = limited();
    std::mt19937 gen{unsigned(largest)};
    Bytes packed;
    pieces->Begin(false);
    for (size_t at = 0; at < data.size();) {
      size_t n = std::min(data.size() - at, 1 + size_t(gen()) % largest);
      pieces->Feed(data.data() + at, n, &packed);
      at += n;
    }
    pieces->Finish(&packed);
    EXPECT_TRUE(packed == expected) << "pieces up to " << largest;
  }
}

// More than two windows of data in one entry, with matches near the window's
// reach, and a solid entry after it.
TEST(LzCompressor, EntriesLongerThanTheWindow) {
  Bytes a = Random(1500000, 9), data;
  for (int i = 0; i < 6; ++i) {
    data.insert(data.end(), a.begin(), a.end());
    Bytes t = Text(100000 + size_t(i) * 1000, 40 + unsigned(i));
    data.insert(data.end(), t.begin(), t.end());
  }
  for (int level : {2, 5}) {  // chains and trees
    SCOPED_TRACE(level);
    LzCompressor compressor(level);
    test::MemoryDecodeStream stream;
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    for (int entry = 0; entry < 2; ++entry) {
      Bytes packed = compressor.Compress(data.data(), data.size(), entry == 1);
      EXPECT_LT(packed.size(), data.size() / 2);
      stream.SetPacked(packed);
      stream.out.clear();
      decoder.unpackedSize = int64_t(data.size());
      decoder.Decode(29, entry == 1);
      ASSERT_TRUE(stream.out == data) << entry;
    }
  }
}

// The fast loop must decode exactly as the careful loop does on its own, on
// whole streams and on damaged ones (cut short, bytes changed), where it reads
// the bytes past the valid data the same way and refills at the same symbols.
TEST(LzCompressor, FastAndCarefulLoopsDecodeTheSame) {
  Bytes data = Text(300000, 5);
  Bytes code = Random(40000, 6);
  for (int i = 0; i < 5; ++i) data.insert(data.end(), code.begin(), code.end() - i * 1000);
  Bytes records = Records(200000);
  data.insert(data.end(), records.begin(), records.end());
  LzCompressor compressor(3);
  Bytes packed = compressor.Compress(data.data(), data.size(), false);
  ASSERT_EQ(data, test::DecodeEntry(packed, int64_t(data.size())));

  std::mt19937 gen(17);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Bytes damaged = packed;
    for (int flips = round == 0 ? 0 : 1 + round % 3; flips > 0; --flips)
      damaged[40 + gen() % (damaged.size() - 40)] ^= uint8_t(1 + gen() % 255);
    if (round % 4 == 3) damaged.resize(damaged.size() / 2 + gen() % (damaged.size() / 2));
    Bytes out[2];
    for (int careful = 0; careful < 2; ++careful) {
      test::MemoryDecodeStream stream(damaged);
      stream.chunk = round % 2 == 0 ? 0 : 4096;
      LzDecoder decoder(&stream);
      decoder.SetWindow();
      decoder.fastLoop = careful == 0;
      decoder.unpackedSize = int64_t(data.size()) + 1000;
      decoder.Decode(29, false);
      out[careful] = stream.out;
    }
    ASSERT_EQ(out[1].size(), out[0].size());
    EXPECT_TRUE(out[1] == out[0]);
  }
}

}  // namespace
