// Filter programs: the records a program is parsed into, the instruction set's
// properties, variable-length numbers, standard-filter recognition and the
// parser that turns program bytes into instructions.
//
// Instructions are parsed once, into fixed records with their operands
// resolved, so the machine (filter_machine.h) runs a switch over opcodes and
// never decodes bits. A program slot owns its instructions; every pending
// filter of the slot shares them, so an immediate a program overwrites, or a
// program disabled after a failed run, stays so for the slot's later runs.
#pragma once

#include <cstdint>

#include "decode/bit_reader.h"
#include "platform/containers.h"

enum FilterOpcode : uint8_t {
  OpMove = 0, OpCompare = 1, OpAdd = 2, OpSubtract = 3, OpJumpZero = 4, OpJumpNotZero = 5,
  OpIncrement = 6, OpDecrement = 7, OpJump = 8, OpXor = 9, OpAnd = 10, OpOr = 11, OpTest = 12,
  OpJumpSign = 13, OpJumpNotSign = 14, OpJumpCarry = 15, OpJumpCarryOrZero = 16, OpJumpAbove = 17,
  OpJumpNotCarry = 18, OpPush = 19, OpPop = 20, OpCall = 21, OpReturn = 22, OpNot = 23,
  OpShiftLeft = 24, OpShiftRight = 25, OpShiftArithmetic = 26, OpNegate = 27, OpPushAll = 28,
  OpPopAll = 29, OpPushFlags = 30, OpPopFlags = 31, OpMoveZeroExtend = 32, OpMoveSignExtend = 33,
  OpExchange = 34, OpMultiply = 35, OpDivide = 36, OpAddCarry = 37, OpSubtractBorrow = 38, OpNop = 39,
  OpStandard = 40,  // made by the parser: run the built-in routine named by operand 1's value
};
constexpr int kOpcodeCount = 41;

// Per opcode: number of operands, whether byte operands may be chosen, and
// whether a single immediate operand is an instruction index (jumps and call).
struct OpcodeInfo {
  uint8_t operands;
  bool byteAllowed;
  bool transfers;
};
extern const OpcodeInfo kOpcodeInfo[kOpcodeCount];

enum StandardFilter : uint32_t {
  NoStandardFilter = 0,
  X86Call = 1,
  X86CallJump = 2,
  ItaniumBranch = 3,
  PixelPredict = 4,
  AudioPredict = 5,
  ChannelDelta = 6,
  CaseRestore = 7,
};

// The programs recognised as standard filters: by length and CRC-32 together.
struct StandardProgram {
  uint32_t length;
  uint32_t crc;
  StandardFilter kind;
};
extern const StandardProgram kStandardPrograms[7];

enum OperandKind : uint8_t { OperandRegister = 0, OperandImmediate = 1, OperandMemory = 2, OperandNone = 3 };
constexpr uint8_t kZeroRegister = 8;  // the base of absolute memory operands: a register that is always 0

struct FilterOperand {
  uint8_t kind = OperandNone;
  uint8_t base = kZeroRegister;  // register operands: the register; memory: the address register
  uint32_t value = 0;            // register number, immediate value (writable), or 0
  uint32_t displacement = 0;     // memory operands: added to the base register
};

struct FilterInstruction {
  uint8_t opcode = OpReturn;
  bool byteOperands = false;
  FilterOperand operand1, operand2;
};

struct FilterProgram {
  FilterProgram() = default;
  FilterProgram(const FilterProgram&) = delete;
  FilterProgram& operator=(const FilterProgram&) = delete;

  GrowArray<FilterInstruction> instructions;  // parsed; filled in a program slot only
  GrowArray<FilterInstruction>* sharedInstructions = nullptr;  // a pending filter's: its slot's list
  uint32_t instructionCount = 0;   // including the final return
  GrowArray<uint8_t> globalBytes;  // copied to 0x3C000 before a run
  GrowArray<uint8_t> constantBytes;  // static data, copied after the global data
  uint32_t initialRegisters[7] = {};
  const uint8_t* resultData = nullptr;  // inside the machine's memory, after a run
  uint32_t resultSize = 0;
};

// A variable-length number: 4, 8, 8 (negative), 16 or 32 bits behind a 2-bit
// (or 6-bit) prefix.
uint32_t ReadNumber(BitReader* reader);

// The standard filter a program is, by its length and CRC-32; NoStandardFilter
// for any other program.
StandardFilter RecognizeStandardFilter(const uint8_t* bytes, uint32_t length);

// Parses program bytes into program->instructions, instructionCount and
// constantBytes. Only the first 32,768 bytes are looked at; a program whose
// checksum byte does not match parses to a lone return. The reader is the
// machine's; its buffer is overwritten.
void ParseProgram(BitReader* reader, const uint8_t* bytes, uint32_t length, FilterProgram* program);
