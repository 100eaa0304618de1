// The filter machine on programs written with zubpak's assembler: the flag
// rules of every arithmetic instruction, whole filters in machine code, the
// run budget, control transfers, the stack, masked memory and the result rule.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/filter_machine.h"
#include "decode/filter_program.h"
#include "decode/standard_filters.h"
#include "zubpak/encode/vm_assembler.h"

namespace {

using Bytes = std::vector<uint8_t>;
using A = VmAssembler;
constexpr uint32_t C = kFlagCarry, Z = kFlagZero, S = kFlagSign;

// A machine with one program slot.
class Vm {
 public:
  Vm() { m.CreateMemory(); }
  void Load(const VmAssembler& a) {
    Bytes code = a.Program();
    ParseProgram(&m.reader, code.data(), uint32_t(code.size()), &slot);
  }
  // Runs the slot's program over the block as the decoder does; the result.
  Bytes Run(const Bytes& block, uint32_t r0 = 0) {
    FilterProgram p;
    p.sharedInstructions = &slot.instructions;
    p.instructionCount = slot.instructionCount;
    p.initialRegisters[0] = r0;
    p.initialRegisters[3] = kGlobalAddress;
    p.initialRegisters[4] = uint32_t(block.size());
    p.globalBytes.SetSize(int(kGlobalFixedSize));
    memset(p.globalBytes.Data(), 0, kGlobalFixedSize);
    uint32_t size = uint32_t(block.size());
    memcpy(p.globalBytes.Data() + kGlobalBlockLength, &size, 4);
    m.LoadMemory(0, block.data(), size);
    m.ExecuteFilterProgram(&p);
    return Bytes(p.resultData, p.resultData + p.resultSize);
  }
  FilterMachine m;
  FilterProgram slot;
};

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(gen());
  return b;
}

struct FlagCase {
  const char* label;
  FilterOpcode op;
  uint32_t a, b;
  bool byteOperands;
  uint32_t flagsBefore;
  uint32_t want, wantFlags;
};

TEST(VmMachine, ArithmeticResultsAndFlags) {
  const FlagCase kCases[] = {
      {"add", OpAdd, 1, 2, false, 0, 3, 0},
      {"add to zero", OpAdd, 0xFFFFFFFF, 1, false, 0, 0, Z},
      {"add with a carry out", OpAdd, 0xFFFFFFFF, 2, false, 0, 1, C},
      {"add into the sign bit", OpAdd, 0x7FFFFFFF, 1, false, 0, 0x80000000, S},
      {"byte add 0x80 + 0x80 stores 0 and sets no flag", OpAdd, 0x80, 0x80, true, 0, 0, 0},
      {"byte add keeps the upper bits; zero stays clear", OpAdd, 0x012345FF, 1, true, 0, 0x01234500, 0},
      {"subtract below zero", OpSubtract, 1, 2, false, 0, 0xFFFFFFFF, C | S},
      {"compare 1 with 2", OpCompare, 1, 2, false, 0, 1, C | S},
      {"compare 2 with 2", OpCompare, 2, 2, false, 0, 2, Z},
      {"add with carry in", OpAddCarry, 5, 0, false, C, 6, 0},
      {"add with carry to zero", OpAddCarry, 0xFFFFFFFF, 0, false, C, 0, Z},
      {"add with carry: result equals a", OpAddCarry, 0xFFFFFFFF, 0xFFFFFFFF, false, C, 0xFFFFFFFF, C | S},
      {"subtract with borrow in", OpSubtractBorrow, 5, 0, false, C, 4, 0},
      {"subtract with borrow: result equals a", OpSubtractBorrow, 5, 0xFFFFFFFF, false, C, 5, C},
      {"increment clears the carry", OpIncrement, 0xFFFFFFFF, 0, false, C, 0, Z},
      {"decrement to -1", OpDecrement, 0, 0, false, 0, 0xFFFFFFFF, S},
      {"negate", OpNegate, 1, 0, false, 0, 0xFFFFFFFF, C | S},
      {"negate zero", OpNegate, 0, 0, false, C, 0, Z},
      {"shift left by 0: the carry is bit 0", OpShiftLeft, 0x80000001, 0, false, 0, 0x80000001, C | S},
      {"shift left 1 by 31", OpShiftLeft, 1, 31, false, 0, 0x80000000, S},
      {"shift left out of the word", OpShiftLeft, 0x80000000, 1, false, 0, 0, Z | C},
      {"shift left by 33 is by 1", OpShiftLeft, 3, 33, false, 0, 6, 0},
      {"shift right", OpShiftRight, 3, 1, false, 0, 1, C},
      {"arithmetic shift keeps the sign", OpShiftArithmetic, 0x80000000, 4, false, 0, 0xF8000000, S},
      {"byte arithmetic shift shifts in zeros", OpShiftArithmetic, 0x80, 1, true, 0, 0x40, 0},
      {"and", OpAnd, 0xF0, 0x0F, false, C, 0, Z},
      {"or into the sign", OpOr, 0x80000000, 1, false, C, 0x80000001, S},
      {"exclusive or", OpXor, 0xFF, 0x0F, false, 0, 0xF0, 0},
      {"test stores nothing", OpTest, 0xF0, 0x10, false, C, 0xF0, 0},
      {"multiply keeps the flags", OpMultiply, 0x10000, 0x10001, false, C | Z, 0x10000, C | Z},
      {"divide", OpDivide, 7, 2, false, 0, 3, 0},
      {"divide by zero changes nothing", OpDivide, 7, 0, false, 0, 7, 0},
      {"byte not keeps the upper bits", OpNot, 0x1234560F, 0, true, 0, 0x123456F0, 0},
      {"move byte sign-extended", OpMoveSignExtend, 0, 0x180, false, 0, 0xFFFFFF80, 0},
      {"move byte zero-extended", OpMoveZeroExtend, 0xFFFFFFFF, 0x1FF, false, 0, 0xFF, 0},
      {"byte exchange", OpExchange, 0x11223344, 0x55667788, true, 0, 0x11223388, 0},
      {"byte move", OpMove, 0x11223344, 0x55667788, true, 0, 0x11223388, 0},
  };
  for (const FlagCase& c : kCases) {
    SCOPED_TRACE(c.label);
    A a;
    a.Emit(OpPush, A::Imm(c.flagsBefore));
    a.Emit(OpPopFlags);
    a.Emit(OpMove, A::Reg(0), A::Imm(c.a));
    a.Emit(OpMove, A::Reg(1), A::Imm(c.b));
    if (kOpcodeInfo[c.op].operands == 1) a.Emit(c.op, A::Reg(0), {}, c.byteOperands);
    else a.Emit(c.op, A::Reg(0), A::Reg(1), c.byteOperands);
    a.Emit(OpPushFlags);
    a.Emit(OpPop, A::Reg(2));
    a.Emit(OpMove, A::Abs(0x100), A::Reg(0));
    a.Emit(OpMove, A::Abs(0x104), A::Reg(2));
    Vm vm;
    vm.Load(a);
    vm.Run({});
    EXPECT_EQ(c.want, vm.m.Word(0x100));
    EXPECT_EQ(c.wantFlags, vm.m.Word(0x104));
  }
}

// Every conditional jump against the flag words that decide it.
TEST(VmMachine, ConditionalJumpsFollowTheFlags) {
  const struct {
    FilterOpcode op;
    uint32_t takenWhen[2];     // flag words for which it jumps
    uint32_t notTakenWhen[2];  // and for which it does not
  } kCases[] = {
      {OpJumpZero, {Z, Z | C}, {0, C}},          {OpJumpNotZero, {0, C}, {Z, Z | S}},
      {OpJumpSign, {S, S | C}, {0, Z}},          {OpJumpNotSign, {0, C}, {S, S | Z}},
      {OpJumpCarry, {C, C | S}, {0, Z}},         {OpJumpNotCarry, {0, Z}, {C, C | Z}},
      {OpJumpCarryOrZero, {C, Z}, {0, S}},       {OpJumpAbove, {0, S}, {C, Z}},
  };
  for (const auto& c : kCases) {
    for (int taken = 0; taken < 2; ++taken) {
      for (uint32_t flags : taken ? c.takenWhen : c.notTakenWhen) {
        A a;
        int skip = a.NewLabel();
        a.Emit(OpMove, A::Abs(0x100), A::Imm(0));
        a.Emit(OpPush, A::Imm(flags));
        a.Emit(OpPopFlags);
        a.Emit(c.op, A::Label(skip));
        a.Emit(OpMove, A::Abs(0x100), A::Imm(1));
        a.Bind(skip);
        Vm vm;
        vm.Load(a);
        vm.Run({});
        EXPECT_EQ(taken ? 0u : 1u, vm.m.Word(0x100)) << int(c.op) << " flags " << flags;
      }
    }
  }
}

// A byte-wise XOR over the block, in place: the result is the block.
TEST(VmMachine, XorProgramFiltersTheBlockInPlace) {
  A a;
  int loop = a.NewLabel(), done = a.NewLabel();
  a.Emit(OpMove, A::Reg(0), A::Imm(0));
  a.Bind(loop);
  a.Emit(OpCompare, A::Reg(0), A::Reg(4));
  a.Emit(OpJumpNotCarry, A::Label(done));
  a.Emit(OpXor, A::Mem(0), A::Imm(0x5A), true);
  a.Emit(OpIncrement, A::Reg(0));
  a.Emit(OpJump, A::Label(loop));
  a.Bind(done);
  Vm vm;
  vm.Load(a);
  for (size_t n : {0, 1, 1000}) {
    Bytes block = Random(n, 1), want = block;
    for (auto& b : want) b ^= 0x5A;
    EXPECT_EQ(want, vm.Run(block));
  }
}

// ChannelDelta written in machine code gives what the built-in routine gives:
// the output after the input, the result address set to the block size.
TEST(VmMachine, DeltaInMachineCodeMatchesTheBuiltInRoutine) {
  A a;
  int channel = a.NewLabel(), byte = a.NewLabel(), nextChannel = a.NewLabel(), end = a.NewLabel();
  a.Emit(OpMove, A::Abs(kGlobalAddress + kGlobalResultAddress), A::Reg(4));
  a.Emit(OpMove, A::Reg(1), A::Imm(0));  // src
  a.Emit(OpMove, A::Reg(2), A::Imm(0));  // channel
  a.Bind(channel);
  a.Emit(OpCompare, A::Reg(2), A::Reg(0));
  a.Emit(OpJumpNotCarry, A::Label(end));
  a.Emit(OpMove, A::Reg(3), A::Imm(0));  // prev
  a.Emit(OpMove, A::Reg(5), A::Reg(4));
  a.Emit(OpAdd, A::Reg(5), A::Reg(2));   // d = size + channel
  a.Emit(OpMove, A::Reg(6), A::Reg(4));
  a.Emit(OpAdd, A::Reg(6), A::Reg(4));   // 2 * size
  a.Bind(byte);
  a.Emit(OpCompare, A::Reg(5), A::Reg(6));
  a.Emit(OpJumpNotCarry, A::Label(nextChannel));
  a.Emit(OpSubtract, A::Reg(3), A::Mem(1), true);
  a.Emit(OpMove, A::Mem(5), A::Reg(3), true);
  a.Emit(OpIncrement, A::Reg(1));
  a.Emit(OpAdd, A::Reg(5), A::Reg(0));
  a.Emit(OpJump, A::Label(byte));
  a.Bind(nextChannel);
  a.Emit(OpIncrement, A::Reg(2));
  a.Emit(OpJump, A::Label(channel));
  a.Bind(end);
  Vm vm;
  vm.Load(a);
  const Bytes block = Random(3001, 2);
  for (uint32_t channels : {1u, 3u, 4u}) {
    Bytes ours = vm.Run(block, channels);
    vm.m.LoadMemory(0, block.data(), uint32_t(block.size()));
    uint32_t regs[8] = {channels, 0, 0, kGlobalAddress, uint32_t(block.size()), 0, 0, 0};
    RunStandardFilter(ChannelDelta, vm.m.memory, regs);
    EXPECT_EQ(Bytes(vm.m.memory + block.size(), vm.m.memory + 2 * block.size()), ours) << channels;
  }
}

// A loop of two instructions fails after 25,000,000 instructions, that is at
// the jump that completes the 12,500,000th round; the program is disabled, so
// the next run does nothing and the block comes back unchanged.
TEST(VmMachine, EndlessLoopEndsAtTheBudgetAndDisablesTheProgram) {
  A a;
  int loop = a.NewLabel();
  a.Bind(loop);
  a.Emit(OpAdd, A::Abs(0x200), A::Imm(1));
  a.Emit(OpJump, A::Label(loop));
  Vm vm;
  vm.Load(a);
  const Bytes block = Random(100, 3);
  EXPECT_EQ(block, vm.Run(block));
  EXPECT_EQ(12500000u, vm.m.Word(0x200));
  EXPECT_EQ(OpReturn, vm.slot.instructions[0].opcode);
  EXPECT_EQ(block, vm.Run(block));
  EXPECT_EQ(12500000u, vm.m.Word(0x200));
}

// A transfer to an index at or past the end of the list ends the run well,
// without a budget check.
TEST(VmMachine, JumpToTheInstructionCountEndsTheRun) {
  for (uint32_t past : {0u, 1u, 5000u}) {
    A probe;
    probe.Emit(OpMove, A::Abs(0x100), A::Imm(1));
    probe.Emit(OpJump, A::Imm(256));
    probe.Emit(OpMove, A::Abs(0x100), A::Imm(2));
    const uint32_t count = probe.ParsedCount();
    A a;
    a.Emit(OpMove, A::Abs(0x100), A::Imm(1));
    a.Emit(OpJump, A::Imm(256 + count + past));
    a.Emit(OpMove, A::Abs(0x100), A::Imm(2));
    Vm vm;
    vm.Load(a);
    ASSERT_EQ(count, vm.slot.instructionCount);
    EXPECT_TRUE(vm.m.ExecuteInstructions(vm.slot.instructions.Data(), count));
    EXPECT_EQ(1u, vm.m.Word(0x100));
  }
}

TEST(VmMachine, CallReturnAndTheStack) {
  A a;
  int sub = a.NewLabel(), end = a.NewLabel();
  for (int r = 0; r < 7; ++r) a.Emit(OpMove, A::Reg(r), A::Imm(0x1000 + uint32_t(r)));
  a.Emit(OpPushAll);
  a.Emit(OpCall, A::Label(sub));
  a.Emit(OpPopAll);
  for (int r = 0; r < 8; ++r) a.Emit(OpMove, A::Abs(0x100 + 4 * uint32_t(r)), A::Reg(r));
  a.Emit(OpJump, A::Label(end));
  a.Bind(sub);  // clobbers registers and stores the return address it finds
  a.Emit(OpMove, A::Abs(0x140), A::Mem(7));
  for (int r = 0; r < 7; ++r) a.Emit(OpMove, A::Reg(r), A::Imm(0));
  a.Emit(OpReturn);
  a.Bind(end);
  Vm vm;
  vm.Load(a);
  vm.Run({});
  for (uint32_t r = 0; r < 7; ++r) EXPECT_EQ(0x1000 + r, vm.m.Word(0x100 + 4 * r)) << r;
  EXPECT_EQ(kMachineMemorySize, vm.m.Word(0x11C));  // R7 back where it started
  EXPECT_EQ(9u, vm.m.Word(0x140));  // the instruction after the call
}

// Addresses wrap at 256 KB; a word at the last address uses the spare bytes
// and never the first bytes of memory.
TEST(VmMachine, MemoryAddressesAreMasked) {
  A a;
  a.Emit(OpMove, A::Reg(0), A::Imm(0xFFFFFFFF));
  a.Emit(OpMove, A::Mem(0, 0x40000), A::Imm(0x11223344));
  a.Emit(OpMove, A::Abs(0x100), A::Abs(0x7FFFF));  // the same address, absolute, masked
  a.Emit(OpMove, A::Mem(0, 0x12345678), A::Imm(0xAB), true);
  Vm vm;
  vm.Load(a);
  vm.m.memory[0] = 0x99;
  vm.Run({0x99});
  EXPECT_EQ(0x44, vm.m.memory[kMachineMemoryMask]);
  EXPECT_EQ(0x99, vm.m.memory[0]);
  EXPECT_EQ(0x11223344u, vm.m.Word(0x100));
  EXPECT_EQ(0xAB, vm.m.memory[(0xFFFFFFFFu + 0x12345678u) & kMachineMemoryMask]);
}

// The result is the range the global words name, or nothing when it would
// reach the end of memory.
TEST(VmMachine, ResultRangeMustEndInsideTheMemory) {
  const struct {
    uint32_t address, size;
    uint32_t wantSize;
  } kCases[] = {{0x3FFF0, 0xF, 0xF}, {0x3FFF0, 0x10, 0}, {0x43FFF0, 0xF, 0xF}, {0x100, 0x40010, 0x10}};
  for (const auto& c : kCases) {
    A a;
    a.Emit(OpMove, A::Abs(kGlobalAddress + kGlobalResultAddress), A::Imm(c.address));
    a.Emit(OpMove, A::Abs(kGlobalAddress + kGlobalBlockLength), A::Imm(c.size));
    Vm vm;
    vm.Load(a);
    EXPECT_EQ(c.wantSize, vm.Run(Random(64, 4)).size()) << c.address << " " << c.size;
  }
}

}  // namespace
