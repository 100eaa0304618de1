// The context model's own rules, observed in the arena: the state after a
// start, and rescaling at the top order (orderDrop 0), where frequencies are
// halved rounding down and a state that reaches 0 is dropped.
#include <gtest/gtest.h>

#include <string>

#include "decode/ppmd_symbol_coding.h"
#include "zubpak/encode/ppmd_range_encoder.h"

namespace {

uint32_t Load32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); }

TEST(PpmModelStart, ResetModelState) {
  PpmContextModel m;
  m.arena.SizeArena(1);
  m.InitModel(6);
  const uint8_t* root = m.arena.base + m.current;
  EXPECT_EQ(m.current, m.top);
  EXPECT_EQ(256, root[0] | root[1] << 8);
  EXPECT_EQ(257, root[2] | root[3] << 8);
  uint32_t states = Load32(root + 4);
  EXPECT_EQ(states, m.found);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* s = m.arena.base + states + 6 * i;
    ASSERT_EQ(i, s[0]);
    ASSERT_EQ(1, s[1]);
    ASSERT_EQ(0, s[2] | s[3] | s[4] | s[5]);
  }
  EXPECT_EQ(6, m.orderDrop);
  EXPECT_EQ(-7, m.runReset);
  EXPECT_EQ(-7, m.successRun);
  EXPECT_EQ(1, m.escapeRound);
  EXPECT_EQ(16384 - 15581 / 2, m.binaryTable[0][0]);
  EXPECT_EQ(16384 - 24657 / 129, m.binaryTable[127][63]);
  EXPECT_EQ((5 * 24 + 10) * 8, m.estimators[24][15].scaledSum);
  EXPECT_EQ(3, m.estimators[0][0].exponent);
  EXPECT_EQ(4, m.estimators[0][0].countdown);
  EXPECT_EQ(7, m.dummy.exponent);
  m.InitModel(20);
  EXPECT_EQ(-13, m.runReset);
}

// In an order-2 model the context "yx" holds 'a' and 'b' (frequency 3). Coding
// "yxa" over and over raises 'a' by 4 each time; passing 124 halves both: 'a'
// 128 + 4 -> 66, 'b' 3 -> 1, total 69 (escape 6 - 3 = 3 adds 3 - 1). At the next
// rescale 'b' reaches 0 and is dropped: the context turns binary, its one state
// halved until the escape estimate is spent (65 -> 33).
TEST(PpmModelRescale, TopOrderHalvesRoundingDownAndDropsZeroStates) {
  PpmContextModel m;
  m.arena.SizeArena(1);
  m.InitModel(2);
  BitWriter out;
  RangeEncoder coder(&out);
  coder.Start();
  auto feed = [&](const std::string& s) {
    for (char c : s) {
      coder.SetTarget(uint8_t(c));
      ASSERT_EQ(uint8_t(c), m.CodeSymbol(coder));
    }
  };
  struct Seen {
    int count, total, a, b;
  };
  auto look = [&]() {
    const uint8_t* x = m.arena.base + m.current;
    int count = x[0] | x[1] << 8;
    if (count == 1) return Seen{1, 0, x[3], 0};
    const uint8_t* s = m.arena.base + Load32(x + 4);
    EXPECT_EQ('a', s[0]);
    EXPECT_EQ('b', s[6]);
    return Seen{count, x[2] | x[3] << 8, s[1], s[7]};
  };
  feed("yxayxb");
  std::vector<Seen> seen;
  for (int k = 0; k < 48; ++k) {
    feed("yx");
    EXPECT_EQ(0, m.orderDrop);
    seen.push_back(look());
    feed("a");
  }
  EXPECT_EQ(124, seen[30].a);
  EXPECT_EQ(3, seen[30].b);
  EXPECT_EQ(130, seen[30].total);
  EXPECT_EQ(66, seen[31].a);
  EXPECT_EQ(1, seen[31].b);
  EXPECT_EQ(69, seen[31].total);
  EXPECT_EQ(2, seen[45].count);
  EXPECT_EQ(1, seen[46].count);
  EXPECT_EQ(33, seen[46].a);
  EXPECT_EQ(34, seen[47].a);  // a binary hit adds 1
}

}  // namespace
