// The PPMd arena's accounting, which decides where the model restarts: the
// figures of a 1 MB arena, size classes, splitting, merging, growth of the unit
// zone into the text area, and memory kept for an unchanged size.
#include <gtest/gtest.h>

#include "decode/ppmd_arena.h"

namespace {

class PpmArenaTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena.SizeArena(1));
    arena.ResetArena();
  }
  // No never-used units left: every allocation takes the slow path.
  void UseUpFreshUnits() { arena.freshLow = arena.freshHigh; }
  PpmArena arena;
};

TEST_F(PpmArenaTest, OneMegabyteFigures) {
  EXPECT_EQ(1048576u, arena.arenaBytes);
  EXPECT_EQ(1048572u, arena.arenaLimit);
  EXPECT_EQ(0u, arena.textTop);
  EXPECT_EQ(131128u, arena.zoneFloor);        // textBytes
  EXPECT_EQ(131128u, arena.freshLow);
  EXPECT_EQ(917448u, arena.freshHigh - arena.freshLow);  // 84 * 10,922
  // Contexts come from the top, state arrays from the bottom of the fresh units.
  uint32_t top = arena.freshHigh;
  EXPECT_EQ(top - 12, arena.TakeContextUnit());
  EXPECT_EQ(131128u, arena.TakeUnits(128));
  EXPECT_EQ(131128u + 128 * 12, arena.freshLow);
}

TEST_F(PpmArenaTest, FiveUnitsAreServedAndFiledAsSix) {
  uint32_t b = arena.TakeUnits(5);
  EXPECT_EQ(arena.zoneFloor + 6 * 12, arena.freshLow);
  arena.ReleaseUnits(b, 5);
  EXPECT_EQ(b, arena.sizeClassLists[4]);
  EXPECT_EQ(b, arena.TakeUnits(6));
}

TEST_F(PpmArenaTest, SplittingA128UnitBlockForOneUnit) {
  uint32_t b = arena.TakeUnits(128);
  arena.ReleaseUnits(b, 128);
  UseUpFreshUnits();
  EXPECT_EQ(b, arena.TakeUnits(1));
  EXPECT_EQ(b + 12, arena.sizeClassLists[36]);         // 124 units
  EXPECT_EQ(b + 125 * 12, arena.sizeClassLists[2]);    // 3 units
}

TEST_F(PpmArenaTest, FirstSlowAllocationMergesNeighbouringFreeBlocks) {
  uint32_t a = arena.TakeUnits(1), b = arena.TakeUnits(1), c = arena.TakeUnits(2);
  ASSERT_EQ(a + 12, b);
  ASSERT_EQ(b + 12, c);
  arena.ReleaseUnits(b, 1);
  arena.ReleaseUnits(a, 1);
  arena.ReleaseUnits(c, 2);
  UseUpFreshUnits();
  // Four units in one piece now: a 4-unit request is served without a split.
  EXPECT_EQ(a, arena.TakeUnits(4));
  for (uint32_t head : arena.sizeClassLists) EXPECT_EQ(0u, head);
  EXPECT_EQ(255, arena.mergeCountdown);
}

TEST_F(PpmArenaTest, ZoneGrowsIntoTheTextAreaUntilItWouldMeetTheText) {
  UseUpFreshUnits();
  uint32_t floor = arena.zoneFloor;
  EXPECT_EQ(floor - 24, arena.TakeUnits(2));
  EXPECT_EQ(floor - 24, arena.zoneFloor);
  arena.textTop = arena.zoneFloor - 24;  // exactly the size left: not enough
  EXPECT_EQ(0u, arena.TakeUnits(2));
  arena.textTop -= 1;
  EXPECT_NE(0u, arena.TakeUnits(2));
  EXPECT_EQ(0u, arena.TakeContextUnit());  // one byte left: no unit
}

TEST_F(PpmArenaTest, GrowAndShrinkMoveOnlyAcrossClasses) {
  uint32_t b = arena.TakeUnits(3);
  arena.base[b] = 0x5A;
  uint32_t g = arena.GrowBlock(b, 3);  // 3 and 4 units are two classes: the block moves
  ASSERT_NE(0u, g);
  EXPECT_NE(b, g);
  EXPECT_EQ(0x5A, arena.base[g]);
  EXPECT_EQ(b, arena.sizeClassLists[2]);
  uint32_t s = arena.TakeUnits(8);
  EXPECT_EQ(s, arena.GrowBlock(s, 7));  // 7 and 8 units share a class
  EXPECT_EQ(s, arena.ShrinkBlock(s, 8, 7));
  // Shrinking 8 to 4 with no 4-unit block free splits in place.
  EXPECT_EQ(s, arena.ShrinkBlock(s, 8, 4));
  EXPECT_EQ(s + 4 * 12, arena.sizeClassLists[3]);
}

TEST(PpmArena, SameSizeKeepsTheMemoryAnotherSizeReplacesIt) {
  PpmArena arena;
  ASSERT_TRUE(arena.SizeArena(2));
  uint8_t* base = arena.base;
  base[100] = 0xAB;
  ASSERT_TRUE(arena.SizeArena(2));
  EXPECT_EQ(base, arena.base);
  EXPECT_EQ(0xAB, arena.base[100]);
  ASSERT_TRUE(arena.SizeArena(3));
  EXPECT_EQ(3u << 20, arena.arenaBytes);
  arena.Release();
  EXPECT_EQ(0u, arena.arenaBytes);
  EXPECT_EQ(nullptr, arena.base);
}

}  // namespace
