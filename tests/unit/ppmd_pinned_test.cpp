// The PPMd model's decisions, pinned. The encoder codes with the model the
// decoder runs, so the packed bytes fingerprint every probability the model gave,
// and the decoder's arena boundaries, free lists and statistics after the last
// symbol fingerprint every allocation and adaptation it made. A change that makes the model faster must leave all
// of them as they are: the streams of every archive ever made depend on it. The
// data are made here from fixed seeds (text, records, runs, random bytes, and a
// mix too large for a 1 MB arena, so the model restarts on both sides).
#include <gtest/gtest.h>

#include <random>

#include "unit/ppmd_test_util.h"

namespace {

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3u;
  return h;
}
constexpr uint64_t kFnvStart = 0xCBF29CE484222325u;

// 16-byte records: a counter, a skewed small value, a word from a short list
// and two random bytes; a table of machine code is like it.
std::string Records(size_t n, unsigned seed) {
  static const char* kNames[] = {"SETUPEXE", "READMETX", "DATA0001", "DATA0002", "LICENSE_", "ICONFILE"};
  std::mt19937 gen(seed);
  std::string s;
  for (uint32_t counter = 0; s.size() < n; counter += 1 + gen() % 3) {
    for (int i = 0; i < 4; ++i) s += char(counter >> (8 * i));
    uint32_t r = gen();
    uint32_t small = (r & 0xFF) < 200 ? (r >> 8) % 8 : (r >> 8) % 4096;
    s += char(small);
    s += char(small >> 8);
    s += kNames[gen() % 6];
    s += char(gen());
    s += char(gen());
  }
  s.resize(n);
  return s;
}

// Runs of one symbol from a small alphabet: frequencies pass the rescale limit
// again and again, and long binary contexts saturate.
std::string Runs(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) {
    // Two draws in two statements: as arguments of one call their order would be
    // the compiler's (the symbol is drawn first, as the pinned values were made).
    const char symbol = char('a' + gen() % 5);
    const size_t length = 1 + gen() % 40;
    s.append(length, symbol);
  }
  s.resize(n);
  return s;
}

struct Pinned {
  size_t packedSize;
  uint64_t packed;  // FNV-1a of the packed bytes
  uint32_t restarts;
  uint64_t state;   // FNV-1a of the decoder's arena boundaries, free-list heads and
                    // the model's own fields after the last symbol
};

Pinned PackAndDecode(const std::string& data, int order, int megabytes) {
  Pinned pin{};
  std::vector<uint8_t> packed = test::PpmEntry(data, {true, order, megabytes, -1}, &pin.restarts);
  pin.packedSize = packed.size();
  pin.packed = Fnv(kFnvStart, packed.data(), packed.size());
  test::MemoryDecodeStream stream(packed);
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = int64_t(data.size());
  decoder.Decode(29, false);
  EXPECT_FALSE(decoder.ppmFailed);
  EXPECT_TRUE(test::AsText(stream.out) == data);
  EXPECT_EQ(pin.restarts, decoder.ppm.Model().restarts);
  const PpmContextModel& m = decoder.ppm.Model();
  const PpmArena& a = m.arena;
  const uint32_t fields[] = {a.textTop, a.zoneFloor, a.freshLow, a.freshHigh, a.mergeCountdown,
                             m.current, m.top, m.found, uint32_t(m.orderDrop), uint32_t(m.successRun),
                             m.escapeRound, m.lastWasSuccess, m.prevHighFlag};
  uint64_t h = Fnv(kFnvStart, fields, sizeof fields);
  h = Fnv(h, a.sizeClassLists, sizeof a.sizeClassLists);
  h = Fnv(h, m.binaryTable, sizeof m.binaryTable);
  pin.state = Fnv(h, m.estimators, sizeof m.estimators);
  return pin;
}

TEST(PpmPinned, PackedStreamsAndArenaStayAsTheyAre) {
  const std::string text = test::PpmWords(400000, 11), records = Records(300000, 12), runs = Runs(200000, 13),
                    random = test::PpmRandom(100000, 14);
  const std::string mixed = test::PpmWords(700000, 15) + Records(500000, 16) + test::PpmRandom(150000, 17) +
                            Runs(150000, 18) + test::PpmWords(200000, 19);
  const struct {
    const char* label;
    const std::string* data;
    int order, megabytes;
    Pinned expected;
  } kCases[] = {
      {"text", &text, 2, 1, {71138, 0xD732E2500CE3FF12u, 0, 0xF39D4462E06AFE3Du}},
      {"text", &text, 4, 2, {59721, 0x0D05584C611E0884u, 0, 0x8A71D7E62AF71D09u}},
      {"text", &text, 6, 8, {60297, 0xC58A6DE428AF169Eu, 0, 0xC3EA38470B2317BEu}},
      {"text", &text, 8, 8, {60868, 0x62FAA0D51120F216u, 0, 0x0F1EBB4B425663EDu}},
      {"text", &text, 64, 16, {62479, 0xCEB76EA4180DC1C4u, 0, 0x87D6EC9569E66697u}},
      {"records", &records, 6, 4, {102511, 0x9DADA79A5E7608C6u, 0, 0x6ED2242238A2D5BBu}},
      {"records", &records, 16, 16, {102849, 0x7BDB422D37A5984Au, 0, 0x53F8A62FEEA77F15u}},
      {"runs", &runs, 16, 4, {9261, 0x360397DB88C80698u, 0, 0xF642F36CC4C95372u}},
      {"random", &random, 4, 1, {102309, 0x46455497A0FC22BFu, 2, 0xDEC3BD875E99C136u}},
      {"random", &random, 64, 1, {102309, 0x775CF55AA16C1BDBu, 2, 0xD7BCD51C5D8C0372u}},
      {"mixed", &mixed, 8, 2, {470851, 0x1B056B4C2803D4B1u, 5, 0xA32CFDC366F9E382u}},
      {"mixed", &mixed, 16, 1, {480438, 0xC5A277DC158E0087u, 28, 0x246B12CBEDC6C7D3u}},
      {"mixed", &mixed, 64, 1, {483029, 0x0245DAD704F18B34u, 36, 0x1EF0916D63282A52u}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.label << ", order " << c.order << ", " << c.megabytes << " MB");
    Pinned got = PackAndDecode(*c.data, c.order, c.megabytes);
    EXPECT_EQ(c.expected.packedSize, got.packedSize);
    EXPECT_EQ(c.expected.packed, got.packed);
    EXPECT_EQ(c.expected.restarts, got.restarts);
    EXPECT_EQ(c.expected.state, got.state);
  }
}

}  // namespace
