// VmAssembler: writes filter-machine programs in the machine's bit encoding,
// so tests (and anyone who wants a filter that is not a standard one) can
// build programs instruction by instruction.
//
//   VmAssembler a;
//   int loop = a.NewLabel();
//   a.Emit(OpMove, VmAssembler::Reg(0), VmAssembler::Imm(0));
//   a.Bind(loop);
//   a.Emit(OpXor, VmAssembler::Mem(0), VmAssembler::Imm(0x55), true);  // byte operands
//   ...
//   std::vector<uint8_t> program = a.Program();
//
// Jump and call targets are labels, written as absolute instruction indexes.
// The checksum byte is computed. When the code does not end on a byte
// boundary, the zero bits that complete its last byte parse as one more
// instruction, a move between two zero immediates, which changes nothing;
// ParsedCount() includes it and the final return the parser adds.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/filter_program.h"

struct VmOperand {
  uint8_t kind = OperandNone;
  uint8_t reg = 0;
  bool absolute = false;  // memory at an absolute address
  uint32_t value = 0;     // immediate, displacement or address
  int label = -1;         // an immediate that is a label's instruction index
};

class VmAssembler {
 public:
  using Operand = VmOperand;
  static Operand Reg(int r) { return {OperandRegister, uint8_t(r), false, 0, -1}; }
  static Operand Imm(uint32_t v) { return {OperandImmediate, 0, false, v, -1}; }
  static Operand Mem(int r, uint32_t displacement = 0) { return {OperandMemory, uint8_t(r), false, displacement, -1}; }
  static Operand Abs(uint32_t address) { return {OperandMemory, 0, true, address, -1}; }
  static Operand Label(int label) { return {OperandImmediate, 0, false, 0, label}; }

  int NewLabel();
  // The label names the next instruction emitted.
  void Bind(int label);
  void Emit(FilterOpcode op, Operand a = {}, Operand b = {}, bool byteOperands = false);
  void StaticData(std::vector<uint8_t> bytes) { static_ = std::move(bytes); }

  // The program bytes: checksum byte, static data, instructions.
  std::vector<uint8_t> Program() const;
  // Instructions as the decoder's parser will list them.
  uint32_t ParsedCount() const;
  uint32_t Count() const { return uint32_t(code_.size()); }

 private:
  struct Instruction {
    FilterOpcode op;
    bool byteOperands;
    Operand a, b;
  };
  std::vector<uint8_t> Encode(uint64_t* bits) const;

  std::vector<Instruction> code_;
  std::vector<int> labels_;
  std::vector<uint8_t> static_;
};
