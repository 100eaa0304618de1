// Program bytes to instructions: variable-length numbers, the opcode and
// operand encodings, jump targets, the checksum byte, static data, and the
// recognition of standard filters by length and CRC-32 (zubpak's forged
// program bytes included).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "decode/filter_machine.h"
#include "decode/filter_program.h"
#include "platform/crc32.h"
#include "zubpak/encode/bit_writer.h"
#include "zubpak/encode/filter_records.h"
#include "zubpak/encode/vm_assembler.h"

namespace {

using Bytes = std::vector<uint8_t>;
using A = VmAssembler;

// Program bytes from raw instruction bits: the checksum byte in front.
Bytes WithChecksum(const Bytes& body) {
  uint8_t x = 0;
  for (uint8_t b : body) x ^= b;
  Bytes p(body.size() + 1, x);
  std::copy(body.begin(), body.end(), p.begin() + 1);
  return p;
}

std::unique_ptr<FilterProgram> Parse(const Bytes& code) {
  FilterMachine m;
  auto p = std::make_unique<FilterProgram>();
  ParseProgram(&m.reader, code.data(), uint32_t(code.size()), p.get());
  return p;
}

TEST(FilterProgram, NumbersRoundTripInEachForm) {
  const struct {
    uint32_t value;
    uint64_t bits;
  } kCases[] = {{0, 6},           {15, 6},          {16, 10},          {255, 10},
                {0xFFFFFF00, 14}, {0xFFFFFFFF, 14}, {256, 18},         {0xFFFF, 18},
                {0x10000, 34},    {0xFFFFFEFF, 34}, {0x12345678, 34}};
  for (const auto& c : kCases) {
    BitWriter w;
    PutNumber(&w, c.value);
    EXPECT_EQ(c.bits, w.BitCount()) << c.value;
    w.Put(0x2A, 6);  // what follows must be where the reader stopped
    BitReader r;
    Bytes bytes = w.Bytes();
    memcpy(r.buffer, bytes.data(), bytes.size());
    EXPECT_EQ(c.value, ReadNumber(&r));
    EXPECT_EQ(0x2Au, r.ReadBits(6)) << c.value;
  }
}

// First bit 1: a 6-bit opcode field (8..39); first bit 0: a 4-bit one (0..7).
TEST(FilterProgram, OpcodeFieldsOfFourAndSixBits) {
  BitWriter w;
  w.Put(0, 1);           // no static data
  w.Put(0b111111, 6);    // 63 - 24 = 39, no operation
  w.Put(0b0110, 4);      // 6, increment
  w.Put(0, 1);           //   word operands
  w.Put(0b1011, 4);      //   register 3
  w.Put(0b101110, 6);    // 46 - 24 = 22, return
  auto p = Parse(WithChecksum(w.Bytes()));
  ASSERT_EQ(5u, p->instructionCount);  // three, the padding move, the final return
  EXPECT_EQ(OpNop, p->instructions[0].opcode);
  EXPECT_EQ(OpIncrement, p->instructions[1].opcode);
  EXPECT_EQ(OperandRegister, p->instructions[1].operand1.kind);
  EXPECT_EQ(3, p->instructions[1].operand1.base);
  EXPECT_EQ(OpReturn, p->instructions[2].opcode);
  EXPECT_EQ(OpMove, p->instructions[3].opcode);  // the zero bits completing the last byte
  EXPECT_EQ(OperandImmediate, p->instructions[3].operand1.kind);
  EXPECT_EQ(OpReturn, p->instructions[4].opcode);
}

// An immediate jump operand is an instruction index: absolute from 256 on,
// otherwise relative in three ranges around this instruction.
TEST(FilterProgram, JumpTargetsAreResolvedToInstructionIndexes) {
  const struct {
    uint32_t value;
    uint32_t want;  // at instruction index 5
  } kCases[] = {{0, 5}, {7, 12}, {8, 0xFFFFFFFD}, {15, 4}, {16, 13}, {130, 127}, {135, 132},
                {136, 0xFFFFFF85}, {255, 0xFFFFFFFC}, {256, 0}, {300, 44}};
  for (const auto& c : kCases) {
    BitWriter w;
    w.Put(0, 1);
    for (int i = 0; i < 5; ++i) w.Put(0b111111, 6);  // five no-operations
    w.Put(8 + 24, 6);                                 // jump
    w.Put(0, 2);                                      //   immediate
    PutNumber(&w, c.value);
    auto p = Parse(WithChecksum(w.Bytes()));
    ASSERT_EQ(OpJump, p->instructions[5].opcode);
    EXPECT_EQ(c.want, p->instructions[5].operand1.value) << c.value;
  }
}

TEST(FilterProgram, OperandEncodings) {
  A a;
  a.Emit(OpAdd, A::Mem(2), A::Imm(0x1234));
  a.Emit(OpSubtract, A::Mem(5, 0x40), A::Abs(0x3C000));
  a.Emit(OpXor, A::Reg(7), A::Imm(0xAB), true);
  auto p = Parse(a.Program());
  ASSERT_EQ(a.ParsedCount(), p->instructionCount);
  const FilterInstruction* in = p->instructions.Data();
  EXPECT_EQ(OperandMemory, in[0].operand1.kind);
  EXPECT_EQ(2, in[0].operand1.base);
  EXPECT_EQ(0u, in[0].operand1.displacement);
  EXPECT_EQ(OperandImmediate, in[0].operand2.kind);
  EXPECT_EQ(0x1234u, in[0].operand2.value);
  EXPECT_EQ(5, in[1].operand1.base);
  EXPECT_EQ(0x40u, in[1].operand1.displacement);
  EXPECT_EQ(OperandMemory, in[1].operand2.kind);
  EXPECT_EQ(kZeroRegister, in[1].operand2.base);  // absolute: no register
  EXPECT_EQ(0u, in[1].operand2.value);
  EXPECT_EQ(0x3C000u, in[1].operand2.displacement);
  EXPECT_TRUE(in[2].byteOperands);
  EXPECT_EQ(0xABu, in[2].operand2.value);
}

TEST(FilterProgram, WrongChecksumParsesToALoneReturn) {
  A a;
  a.Emit(OpMove, A::Reg(0), A::Imm(1));
  Bytes code = a.Program();
  ASSERT_EQ(a.ParsedCount(), Parse(code)->instructionCount);
  code[0] ^= 1;
  auto p = Parse(code);
  ASSERT_EQ(1u, p->instructionCount);
  EXPECT_EQ(OpReturn, p->instructions[0].opcode);
  EXPECT_EQ(1u, Parse({})->instructionCount);
}

TEST(FilterProgram, StaticDataIsCollected) {
  A a;
  a.StaticData({1, 2, 3, 4, 5});
  a.Emit(OpNop);
  auto p = Parse(a.Program());
  ASSERT_EQ(5, p->constantBytes.Size());
  EXPECT_EQ(5, p->constantBytes[4]);
  EXPECT_EQ(OpNop, p->instructions[0].opcode);
}

// zubpak's program bytes for each standard filter have the table's length and
// CRC-32 and a valid checksum byte, and parse to the built-in instruction; any
// other bytes of that length do not.
TEST(FilterProgram, StandardFiltersAreRecognisedByLengthAndCrc) {
  for (const StandardProgram& s : kStandardPrograms) {
    SCOPED_TRACE(s.kind);
    Bytes code = StandardProgramBytes(s.kind);
    ASSERT_EQ(s.length, code.size());
    EXPECT_EQ(s.crc, Crc32(code.data(), code.size()));
    EXPECT_EQ(s.kind, RecognizeStandardFilter(code.data(), uint32_t(code.size())));
    auto p = Parse(code);
    ASSERT_EQ(2u, p->instructionCount);
    EXPECT_EQ(OpStandard, p->instructions[0].opcode);
    EXPECT_EQ(uint32_t(s.kind), p->instructions[0].operand1.value);
    EXPECT_EQ(OperandNone, p->instructions[0].operand1.kind);
    EXPECT_EQ(0, p->constantBytes.Size());

    Bytes other = code;
    other[10] ^= 0x40;
    other[0] ^= 0x40;  // the checksum still holds
    EXPECT_EQ(NoStandardFilter, RecognizeStandardFilter(other.data(), uint32_t(other.size())));
    EXPECT_NE(OpStandard, Parse(other)->instructions[0].opcode);
    code.push_back(0);  // the right bytes at another length
    EXPECT_EQ(NoStandardFilter, RecognizeStandardFilter(code.data(), uint32_t(code.size())));
  }
}

TEST(FilterProgram, ForgedBytesMeetBothConditions) {
  for (uint32_t crc : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    for (uint32_t length : {9u, 64u, 300u}) {
      Bytes b;
      ASSERT_TRUE(ForgeProgramBytes(length, crc, &b));
      ASSERT_EQ(length, b.size());
      EXPECT_EQ(crc, Crc32(b.data(), b.size()));
      uint8_t x = 0;
      for (size_t i = 1; i < b.size(); ++i) x ^= b[i];
      EXPECT_EQ(b[0], x);
    }
  }
  Bytes b;
  EXPECT_FALSE(ForgeProgramBytes(8, 0, &b));
}

}  // namespace
