// Program bytes to instructions: the checksum byte, standard-filter
// recognition, static data, 4- and 6-bit opcodes, operands and jump targets.
#include "decode/filter_program.h"

#include <cstring>

#include "platform/crc32.h"

const OpcodeInfo kOpcodeInfo[kOpcodeCount] = {
    {2, true, false},  {2, true, false},  {2, true, false},  {2, true, false},   // mov cmp add sub
    {1, false, true},  {1, false, true},  {1, true, false},  {1, true, false},   // jz jnz inc dec
    {1, false, true},  {2, true, false},  {2, true, false},  {2, true, false},   // jmp xor and or
    {2, true, false},  {1, false, true},  {1, false, true},  {1, false, true},   // test js jns jb
    {1, false, true},  {1, false, true},  {1, false, true},  {1, false, false},  // jbe ja jae push
    {1, false, false}, {1, false, true},  {0, false, true},  {1, true, false},   // pop call ret not
    {2, true, false},  {2, true, false},  {2, true, false},  {1, true, false},   // shl shr sar neg
    {0, false, false}, {0, false, false}, {0, false, false}, {0, false, false},  // pusha popa pushf popf
    {2, false, false}, {2, false, false}, {2, true, false},  {2, true, false},   // movzx movsx xchg mul
    {2, true, false},  {2, true, false},  {2, true, false},  {0, false, false},  // div adc sbb nop
    {0, false, false},                                                            // standard filter
};

const StandardProgram kStandardPrograms[7] = {
    {53, 0xAD576887, X86Call},      {57, 0x3CD7E57E, X86CallJump},  {120, 0x3769893F, ItaniumBranch},
    {29, 0x0E06077D, ChannelDelta}, {149, 0x1C2C5DC8, PixelPredict}, {216, 0xBC85E701, AudioPredict},
    {40, 0x46B9C560, CaseRestore},
};

uint32_t ReadNumber(BitReader* reader) {
  uint32_t v = reader->Peek16();
  switch (v & 0xC000) {
    case 0:
      reader->SkipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) == 0) {
        reader->SkipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      reader->SkipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      reader->SkipBits(2);
      return reader->ReadBits(16);
    default: {
      reader->SkipBits(2);
      uint32_t high = reader->ReadBits(16);
      return high << 16 | reader->ReadBits(16);
    }
  }
}

StandardFilter RecognizeStandardFilter(const uint8_t* bytes, uint32_t length) {
  uint32_t crc = 0;
  bool crcDone = false;
  for (const StandardProgram& p : kStandardPrograms) {
    if (p.length != length) continue;
    if (!crcDone) {
      crc = Crc32(bytes, length);
      crcDone = true;
    }
    if (p.crc == crc) return p.kind;
  }
  return NoStandardFilter;
}

namespace {

FilterOperand DecodeOperand(BitReader* reader, bool byteOperands) {
  FilterOperand op;
  uint32_t v = reader->Peek16();
  if (v & 0x8000) {
    op.kind = OperandRegister;
    op.base = uint8_t((v >> 12) & 7);
    op.value = op.base;
    reader->SkipBits(4);
  } else if ((v & 0xC000) == 0) {
    op.kind = OperandImmediate;
    if (byteOperands) {
      op.value = (v >> 6) & 0xFF;
      reader->SkipBits(10);
    } else {
      reader->SkipBits(2);
      op.value = ReadNumber(reader);
    }
  } else {
    op.kind = OperandMemory;
    if ((v & 0x2000) == 0) {
      op.base = uint8_t((v >> 10) & 7);
      op.value = op.base;
      reader->SkipBits(6);
    } else if ((v & 0x1000) == 0) {
      op.base = uint8_t((v >> 9) & 7);
      op.value = op.base;
      reader->SkipBits(7);
      op.displacement = ReadNumber(reader);
    } else {
      reader->SkipBits(4);
      op.displacement = ReadNumber(reader);  // base stays the zero register
    }
  }
  return op;
}

// An immediate jump operand as an instruction index: absolute from 256 on,
// otherwise relative to this instruction (i), in three ranges.
uint32_t JumpTarget(uint32_t value, uint32_t i) {
  if (value >= 256) return value - 256;
  if (value >= 136) return value - 264 + i;
  if (value >= 16) return value - 8 + i;
  if (value >= 8) return value - 16 + i;
  return value + i;
}

void ParseInstructions(BitReader* reader, uint32_t limit, GrowArray<FilterInstruction>* list) {
  while (uint32_t(reader->bytePos) < limit) {
    FilterInstruction in;
    uint32_t v = reader->Peek16();
    if (v & 0x8000) {
      in.opcode = uint8_t((v >> 10) - 24);
      reader->SkipBits(6);
    } else {
      in.opcode = uint8_t(v >> 12);
      reader->SkipBits(4);
    }
    const OpcodeInfo& info = kOpcodeInfo[in.opcode];
    in.byteOperands = info.byteAllowed && reader->ReadBits(1) != 0;
    if (info.operands >= 1) in.operand1 = DecodeOperand(reader, in.byteOperands);
    if (info.operands == 2) in.operand2 = DecodeOperand(reader, in.byteOperands);
    if (info.operands == 1 && info.transfers && in.operand1.kind == OperandImmediate)
      in.operand1.value = JumpTarget(in.operand1.value, uint32_t(list->Size()));
    list->Append(in);
  }
}

}  // namespace

void ParseProgram(BitReader* reader, const uint8_t* bytes, uint32_t length, FilterProgram* program) {
  program->instructions.Clear();
  program->constantBytes.Clear();
  uint32_t n = length < uint32_t(kInputSize) ? length : uint32_t(kInputSize);
  if (n > 0) memcpy(reader->buffer, bytes, n);
  // An instruction that runs past the program reads zeros, never stale bytes.
  memset(reader->buffer + n, 0, kInputPadding);
  reader->bytePos = reader->bitPos = 0;

  uint8_t x = 0;
  for (uint32_t i = 1; i < n; ++i) x ^= bytes[i];
  if (n > 0 && bytes[0] == x) {
    reader->SkipBits(8);
    uint32_t limit = n;
    StandardFilter kind = RecognizeStandardFilter(bytes, length);
    if (kind != NoStandardFilter) {
      FilterInstruction in;
      in.opcode = OpStandard;
      in.operand1.value = kind;
      program->instructions.Append(in);
      limit = 0;  // the routine replaces whatever the bytes hold
    }
    if (reader->ReadBits(1)) {
      uint32_t count = ReadNumber(reader) + 1;
      for (uint32_t i = 0; i < count && uint32_t(reader->bytePos) < limit; ++i)
        program->constantBytes.Append(uint8_t(reader->ReadBits(8)));
    }
    ParseInstructions(reader, limit, &program->instructions);
  }
  FilterInstruction ret;  // every list ends with a return
  program->instructions.Append(ret);
  program->instructionCount = uint32_t(program->instructions.Size());
}
