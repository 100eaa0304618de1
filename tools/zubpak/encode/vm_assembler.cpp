// The machine's instruction encoding, written bit by bit.
#include "zubpak/encode/vm_assembler.h"

#include "zubpak/encode/bit_writer.h"
#include "zubpak/encode/filter_records.h"

int VmAssembler::NewLabel() {
  labels_.push_back(-1);
  // A new label holds -1 until Bind gives it an instruction index.
  return int(labels_.size()) - 1;
}

// Binding records the index the next emitted instruction will take, so a label can be bound before
// or after the jumps that name it.
void VmAssembler::Bind(int label) { labels_[size_t(label)] = int(code_.size()); }

void VmAssembler::Emit(FilterOpcode op, Operand a, Operand b, bool byteOperands) {
  // The byte-operand flag is kept only for opcodes whose table entry allows it; otherwise the
  // request is dropped silently.
  code_.push_back({op, byteOperands && kOpcodeInfo[op].byteAllowed, a, b});
}

namespace {

void PutOperand(BitWriter* w, const VmAssembler::Operand& o, bool byteOperands, uint32_t immediate) {
  switch (o.kind) {
    // A register operand is a 1 bit followed by the 3-bit register number, written together as
    // four bits.
    case OperandRegister: w->Put(8 | o.reg, 4); break;
    case OperandImmediate:
      // An immediate starts with 00, then eight bits in byte mode or a variable-length number
      // otherwise.
      w->Put(0, 2);
      if (byteOperands) w->Put(immediate & 0xFF, 8);
      else PutNumber(w, immediate);
      break;
    case OperandMemory:
      if (o.absolute) {
        w->Put(7, 4);  // 01 11
        PutNumber(w, o.value);
      } else if (o.value == 0) {
        w->Put(2, 3);  // 01 0
        w->Put(o.reg, 3);
      } else {
        w->Put(6, 4);  // 01 10
        w->Put(o.reg, 3);
        PutNumber(w, o.value);
      }
      break;
    default: break;
  }
}

}  // namespace

std::vector<uint8_t> VmAssembler::Encode(uint64_t* bits) const {
  BitWriter w;
  if (static_.empty()) {
    // One leading bit says whether static data follows; its length is written as the size minus
    // one, so a single byte is written as 0.
    w.Put(0, 1);
  } else {
    w.Put(1, 1);
    PutNumber(&w, uint32_t(static_.size() - 1));
    for (uint8_t b : static_) w.Put(b, 8);
  }
  for (const Instruction& in : code_) {
    // Opcodes 0 to 7 take four bits with a leading 0; higher ones take six bits offset by 24, so
    // opcode 8 becomes 32 (100000) and starts with a 1.
    if (in.op < 8) w.Put(in.op, 4);
    else w.Put(in.op + 24u, 6);
    const OpcodeInfo& info = kOpcodeInfo[in.op];
    if (info.byteAllowed) w.Put(in.byteOperands ? 1 : 0, 1);
    // Label targets are absolute indexes: 256 and above.
    auto value = [&](const Operand& o) { return o.label >= 0 ? uint32_t(labels_[size_t(o.label)]) + 256 : o.value; };
    if (info.operands >= 1) PutOperand(&w, in.a, in.byteOperands, value(in.a));
    if (info.operands == 2) PutOperand(&w, in.b, in.byteOperands, value(in.b));
  }
  *bits = w.BitCount();
  return w.Bytes();
}

std::vector<uint8_t> VmAssembler::Program() const {
  uint64_t bits;
  std::vector<uint8_t> body = Encode(&bits);
  // The checksum is the XOR of every byte of the encoded body, placed in front of it.
  uint8_t x = 0;
  for (uint8_t b : body) x ^= b;
  body.insert(body.begin(), x);
  return body;
}

uint32_t VmAssembler::ParsedCount() const {
  uint64_t bits;
  Encode(&bits);
  // Example: three instructions ending at bit 45 give 3, plus 1 for the padding instruction, plus
  // 1 for the final return, so 5.
  return Count() + (bits % 8 != 0 ? 1 : 0) + 1;
}
