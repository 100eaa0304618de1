// The standard filters: zubpak's forward transforms undone by the decoder's
// routines over varied data and at the size limits, and the routines' own edge
// cases. Each filter runs the way the decoder runs it: its program bytes
// (zubpak's own, recognised by length and CRC-32) parsed, the block loaded at
// address 0, the machine run, the result collected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decode/filter_machine.h"
#include "decode/filter_program.h"
#include "decode/standard_filters.h"
#include "zubpak/encode/filter_records.h"
#include "zubpak/encode/filter_transforms.h"

namespace {

using Bytes = std::vector<uint8_t>;

class StandardFilterRun {
 public:
  StandardFilterRun() { machine_.CreateMemory(); }

  // The block through the standard filter `kind`, registers as a record sets them.
  Bytes Run(StandardFilter kind, const Bytes& block, uint32_t filePos = 0, uint32_t r0 = 0, uint32_t r1 = 0) {
    Bytes code = StandardProgramBytes(kind);
    FilterProgram slot;
    ParseProgram(&machine_.reader, code.data(), uint32_t(code.size()), &slot);
    EXPECT_EQ(2u, slot.instructionCount);
    EXPECT_EQ(OpStandard, slot.instructions[0].opcode);
    FilterProgram p;
    p.sharedInstructions = &slot.instructions;
    p.instructionCount = slot.instructionCount;
    const uint32_t regs[7] = {r0, r1, 0, kGlobalAddress, uint32_t(block.size()), 0, filePos};
    memcpy(p.initialRegisters, regs, sizeof regs);
    p.globalBytes.SetSize(int(kGlobalFixedSize));
    memset(p.globalBytes.Data(), 0, kGlobalFixedSize);
    uint32_t size = uint32_t(block.size());
    memcpy(p.globalBytes.Data() + kGlobalBlockLength, &size, 4);
    machine_.LoadMemory(0, block.data(), size);
    machine_.ExecuteFilterProgram(&p);
    return Bytes(p.resultData, p.resultData + p.resultSize);
  }
  FilterMachine& machine() { return machine_; }

 private:
  FilterMachine machine_;
};

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(gen());
  return b;
}

// Code-like bytes: near calls and jumps with offsets of every sign and size,
// between random filler.
Bytes CodeLike(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b;
  while (b.size() < n) {
    uint32_t r = gen();
    if (r % 3 == 0) {
      b.push_back(r % 2 ? 0xE8 : 0xE9);
      int32_t offset = int32_t(gen() % 0x2000000) - 0x1000000;
      if (r % 7 == 0) offset = int32_t(gen());
      for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(offset) >> (8 * k)));
    } else {
      b.push_back(uint8_t(r >> 8));
    }
  }
  b.resize(n);
  return b;
}

// Smooth samples (interleaved channels), as audio or images have them.
Bytes Smooth(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(128 + 100 * std::sin(double(i) / 37.0) + gen() % 5);
  return b;
}

Bytes Text(size_t n) {
  static const char kText[] = "The Quick Brown Fox jumps over the Lazy Dog. ZUB archives Unpack \x02 Here. ";
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(kText[i % (sizeof kText - 1)]);
  return b;
}

TEST(StandardFilters, ForwardTransformThenRoutineGivesTheOriginal) {
  const size_t kSizes[] = {0, 1, 4, 5, 21, 22, 23, 100, 4099, kDataFilterLimit - 1};
  StandardFilterRun run;
  for (size_t size : kSizes) {
    SCOPED_TRACE(size);
    const Bytes sets[] = {Random(size, 1), CodeLike(size, 2), Smooth(size, 3), Text(size)};
    for (const Bytes& data : sets) {
      for (bool jumps : {false, true}) {
        for (uint32_t filePos : {0u, 1000u, 0x7FFFF0u, 0x2000000u}) {
          Bytes coded = data;
          ASSERT_TRUE(X86Forward(coded.data(), coded.size(), filePos, jumps));
          EXPECT_EQ(data, run.Run(jumps ? X86CallJump : X86Call, coded, filePos)) << jumps << " " << filePos;
        }
      }
      Bytes coded = data;
      ItaniumForward(coded.data(), coded.size(), 0x12340);
      EXPECT_EQ(data, run.Run(ItaniumBranch, coded, 0x12340));
      for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 32u}) {
        EXPECT_EQ(data, run.Run(ChannelDelta, DeltaForward(data.data(), data.size(), channels), 0, channels));
        EXPECT_EQ(data, run.Run(AudioPredict, AudioForward(data.data(), data.size(), channels), 0, channels));
      }
      for (uint32_t width : {3u, 12u, 300u}) {
        for (uint32_t firstRed : {0u, 1u, 2u}) {
          Bytes p = PixelForward(data.data(), data.size(), width + 3, firstRed);
          ASSERT_EQ(data.size(), p.size());
          EXPECT_EQ(data, run.Run(PixelPredict, p, 0, width + 3, firstRed)) << width << " " << firstRed;
        }
      }
      Bytes cased = CaseForward(data.data(), data.size());
      if (cased.empty() && !data.empty()) {
        EXPECT_GT(size, kDataFilterLimit / 2);  // escapes would take it past the limit
      } else {
        EXPECT_EQ(data, run.Run(CaseRestore, cased));
      }
    }
  }
}

// Code filters take blocks up to 0x3BFFF bytes; at 0x3C000 the block is
// written as it is, and the forward transform leaves it so too.
TEST(StandardFilters, CodeFiltersStopAtTheirSizeLimit) {
  StandardFilterRun run;
  for (size_t size : {kCodeFilterLimit - 1, kCodeFilterLimit}) {
    SCOPED_TRACE(size);
    Bytes data = CodeLike(size, 9);
    for (StandardFilter kind : {X86Call, X86CallJump}) {
      Bytes coded = data;
      ASSERT_TRUE(X86Forward(coded.data(), size, 77, kind == X86CallJump));
      EXPECT_EQ(size == kCodeFilterLimit, coded == data);
      EXPECT_EQ(data, run.Run(kind, coded, 77));
    }
    Bytes coded = data;
    ItaniumForward(coded.data(), size, 77);
    EXPECT_EQ(data, run.Run(ItaniumBranch, coded, 77));
  }
}

// Data filters need room for their output after the input: from 0x1E000 bytes
// on they do nothing, and those that set the result address first yield what
// lies after the block in memory.
TEST(StandardFilters, DataFiltersStopAtTheirSizeLimit) {
  StandardFilterRun run;
  const Bytes data = Smooth(kDataFilterLimit, 4);
  Bytes marker(kDataFilterLimit, 0xA5);
  run.machine().LoadMemory(uint32_t(kDataFilterLimit), marker.data(), uint32_t(marker.size()));
  EXPECT_EQ(marker, run.Run(ChannelDelta, data, 0, 2));
  EXPECT_EQ(marker, run.Run(AudioPredict, data, 0, 2));
  EXPECT_EQ(marker, run.Run(PixelPredict, data, 0, 15, 0));
  EXPECT_EQ(data, run.Run(CaseRestore, data));
  // The forward transforms leave such blocks unchanged.
  EXPECT_EQ(data, DeltaForward(data.data(), data.size(), 2));
  EXPECT_EQ(data, AudioForward(data.data(), data.size(), 2));
  // Just below the limit, they filter.
  Bytes below(data.begin(), data.end() - 1);
  EXPECT_EQ(below, run.Run(ChannelDelta, DeltaForward(below.data(), below.size(), 2), 0, 2));
}

// Hostile registers (sizes and counts from the archive) stay harmless.
TEST(StandardFilters, HostileRegistersStayInsideTheMemory) {
  StandardFilterRun run;
  const Bytes data = Random(5000, 5);
  for (uint32_t r : {0u, 3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    for (StandardFilter kind : {ChannelDelta, AudioPredict, PixelPredict}) {
      Bytes out = run.Run(kind, data, r, r, r);
      EXPECT_LE(out.size(), data.size());
    }
  }
}

struct X86Case {
  const char* label;
  StandardFilter kind;
  Bytes block;
  uint32_t filePos;
  Bytes want;
};

TEST(StandardFilters, X86EdgeCases) {
  const X86Case kCases[] = {
      {"call to 0 at here 101 becomes -101", X86Call,
       {0xE8, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 100,
       {0xE8, 0x9B, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"-16 at here 20 becomes 16 MB - 16", X86Call,
       {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 19,
       {0xE8, 0xF0, 0xFF, 0xFF, 0x00, 0, 0, 0, 0}},
      {"-16 at here 10 stays", X86Call,
       {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 9,
       {0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"16 MB and above stays", X86Call,
       {0xE8, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0}, 0,
       {0xE8, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0}},
      {"E9 is a jump only for the call/jump filter", X86Call,
       {0xE9, 5, 0, 0, 0, 0, 0, 0, 0}, 0,
       {0xE9, 5, 0, 0, 0, 0, 0, 0, 0}},
      {"E9 converted by the call/jump filter", X86CallJump,
       {0xE9, 5, 0, 0, 0, 0, 0, 0, 0}, 0,
       {0xE9, 4, 0, 0, 0, 0, 0, 0, 0}},
      {"the four bytes after an opcode are not scanned", X86Call,
       {0xE8, 0xE8, 0, 0, 0, 0xE8, 9, 0, 0, 0, 0, 0, 0, 0}, 0,
       {0xE8, 0xE7, 0, 0, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0, 0}},
      {"an opcode in the last four bytes is not converted", X86Call,
       {0, 0, 0, 0, 0, 0xE8, 9, 0, 0}, 0,
       {0, 0, 0, 0, 0, 0xE8, 9, 0, 0}},
      {"a block of four bytes is not scanned", X86Call, {0xE8, 9, 0, 0}, 0, {0xE8, 9, 0, 0}},
  };
  StandardFilterRun run;
  for (const X86Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.want, run.Run(c.kind, c.block, c.filePos));
  }
}

// Template 0x10 has the mask 4: only slot 2 (bits 87..127) is looked at, and
// only when its 4-bit field at bit 124 is 5; its 20 bits at 100 lose the
// bundle number.
TEST(StandardFilters, ItaniumConvertsOnlyTheSlotsOfTheTemplate) {
  auto bundleWith = [](uint32_t field124, uint32_t value100) {
    Bytes b(32, 0);
    b[0] = 0x10;
    b[15] = uint8_t(field124 << 4);
    // bits 100..119: byte 12 from bit 4, bytes 13, 14
    b[12] = uint8_t((value100 & 0xF) << 4);
    b[13] = uint8_t(value100 >> 4);
    b[14] = uint8_t(value100 >> 12);
    // slot 0's field (bit 42) set to 5 as well, which template 0x10 ignores
    b[5] = uint8_t(5 << 2);
    b[2] = 0x77;
    return b;
  };
  StandardFilterRun run;
  // filePos 0x30: the first bundle has number 3.
  EXPECT_EQ(bundleWith(5, 0x12345 - 3), run.Run(ItaniumBranch, bundleWith(5, 0x12345), 0x30));
  EXPECT_EQ(bundleWith(4, 0x12345), run.Run(ItaniumBranch, bundleWith(4, 0x12345), 0x30));
  Bytes short21 = bundleWith(5, 0x12345);
  short21.resize(21);
  EXPECT_EQ(short21, run.Run(ItaniumBranch, short21, 0x30));
}

TEST(StandardFilters, ChannelDeltaTakesEachChannelsBytesInTurn) {
  StandardFilterRun run;
  EXPECT_EQ((Bytes{255, 253, 253, 249}), run.Run(ChannelDelta, {1, 2, 3, 4}, 0, 2));
}

TEST(StandardFilters, CaseRestoreUnescapes) {
  StandardFilterRun run;
  EXPECT_EQ((Bytes{0x41, 2, 0x62}), run.Run(CaseRestore, {2, 0x61, 2, 2, 0x62}));
  // An escape as the last byte pairs with the byte at address size: the first
  // output byte, here 'x' (0x78), giving 0x58.
  EXPECT_EQ((Bytes{0x78, 0x58}), run.Run(CaseRestore, {0x78, 2}));
}

TEST(StandardFilters, UnknownKindsDoNothing) {
  StandardFilterRun run;
  FilterMachine& m = run.machine();
  const Bytes block = Random(64, 8);
  m.LoadMemory(0, block.data(), 64);
  uint32_t regs[8] = {0, 0, 0, 0, 64, 0, 0, 0};
  for (uint32_t kind : {0u, 8u, 0xFFFFFFFFu}) {
    RunStandardFilter(kind, m.memory, regs);
    EXPECT_EQ(0, memcmp(m.memory, block.data(), 64));
  }
}

}  // namespace
