// The filter machine's run: setup, the instruction loop and result collection.
#include "decode/filter_machine.h"

#include <cstdlib>
#include <cstring>

#include "decode/standard_filters.h"
#include "platform/error.h"

namespace {

// Byte operands read one byte, zero-extended. Word operands read four unaligned bytes; the four
// spare bytes past the memory keep this in range at the last address.
inline uint32_t Load(const uint8_t* p, bool byteOperands) {
  if (byteOperands) return *p;
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// A byte store keeps the upper 24 bits of a register (or immediate) word.
inline void Store(uint8_t* p, bool byteOperands, uint32_t v) {
  if (byteOperands) *p = uint8_t(v);
  else memcpy(p, &v, 4);
}

// Flags for logical results: Zero alone for 0, otherwise bit 31 copied as Sign, and Carry is
// cleared. For example, 0x80000001 gives kFlagSign.
inline uint32_t ZeroSign(uint32_t r) { return r == 0 ? kFlagZero : (r & kFlagSign); }

}  // namespace

FilterMachine::~FilterMachine() { free(memory); }

void FilterMachine::CreateMemory() {
  // A second call keeps the existing memory and its contents.
  if (memory != nullptr) return;
  memory = static_cast<uint8_t*>(calloc(1, kMachineMemorySize + 4));
  if (memory == nullptr) ReportOutOfMemory();
}

uint32_t FilterMachine::Word(uint32_t address) const { return Load(memory + (address & kMachineMemoryMask), false); }

void FilterMachine::SetWord(uint32_t address, uint32_t value) {
  Store(memory + (address & kMachineMemoryMask), false, value);
}

void FilterMachine::LoadMemory(uint32_t address, const uint8_t* bytes, uint32_t n) {
  // A source that already lies at the destination is not copied. Copies are clipped at the end of
  // memory: address 0x3FFF0 with n = 100 copies 16 bytes.
  if (address >= kMachineMemorySize || bytes == memory + address || n == 0) return;
  uint32_t room = kMachineMemorySize - address;
  memmove(memory + address, bytes, n < room ? n : room);
}

// An immediate resolves to the value inside the instruction record itself, so a store to it
// rewrites that instruction for later runs. A memory operand is its base register plus the
// displacement, masked.
uint8_t* FilterMachine::Locate(FilterOperand& op) {
  switch (op.kind) {
    case OperandRegister: return reinterpret_cast<uint8_t*>(&R[op.base]);
    case OperandImmediate: return reinterpret_cast<uint8_t*>(&op.value);
    case OperandMemory: return memory + ((R[op.base] + op.displacement) & kMachineMemoryMask);
    default: return reinterpret_cast<uint8_t*>(&scratch_);
  }
}

// Only the seven initial registers R0..R6 are copied from the program; R7, the zero register and
// the flags are set below.
void FilterMachine::ExecuteFilterProgram(FilterProgram* program) {
  memcpy(R, program->initialRegisters, sizeof program->initialRegisters);
  // Global data is clipped to 0x2000 bytes and static data gets only the room left after it. For
  // example, g = 0x1F00 and s = 0x300 copy all the global bytes but just 0x100 static bytes.
  uint32_t g = uint32_t(program->globalBytes.Size());
  if (g > kGlobalDataLimit) g = kGlobalDataLimit;
  if (g > 0) memcpy(memory + kGlobalAddress, program->globalBytes.Data(), g);
  uint32_t s = uint32_t(program->constantBytes.Size());
  if (s > kGlobalDataLimit - g) s = kGlobalDataLimit - g;
  if (s > 0) memcpy(memory + kGlobalAddress + g, program->constantBytes.Data(), s);
  // The stack starts at the top of memory and grows down, so the first push stores its word at
  // 0x3FFFC.
  R[7] = kMachineMemorySize;
  R[kZeroRegister] = 0;
  flags = 0;

  GrowArray<FilterInstruction>* list =
      program->sharedInstructions != nullptr ? program->sharedInstructions : &program->instructions;
  uint32_t count = program->instructionCount;
  lastRunWork = 0;
  if (count > uint32_t(list->Size())) count = uint32_t(list->Size());
  // The default instruction is a return, so after a run that exhausts its budget, every later run
  // sharing this list ends at once.
  if (count > 0 && !ExecuteInstructions(list->Data(), count)) (*list)[0] = FilterInstruction();  // a return

  // Both values are masked. A result that would reach the end of memory becomes empty: address
  // 0x3F000 with size 0x1000 gives 0x40000, so both become 0.
  uint32_t size = Word(kGlobalAddress + kGlobalBlockLength) & kMachineMemoryMask;
  uint32_t address = Word(kGlobalAddress + kGlobalResultAddress) & kMachineMemoryMask;
  if (address + size >= kMachineMemorySize) address = size = 0;
  program->resultData = memory + address;
  program->resultSize = size;
}

bool FilterMachine::ExecuteInstructions(FilterInstruction* list, uint32_t count) {
  // The budget is the smaller of workAllowance (clamped at 0) and runBudget. For example, an
  // allowance of 1000 gives 1000, and a negative allowance gives 0.
  const int32_t start = int32_t(workAllowance < runBudget ? (workAllowance > 0 ? workAllowance : 0) : runBudget);
  int32_t budget = start;
  uint32_t ip = 0;
  uint32_t target;

// Every end of the run records the instructions it took.
#define FINISH(ok)                \
  do {                            \
    lastRunWork = start - budget; \
    return ok;                    \
  } while (0)

// Control moves to target: an index past the list ends the run well; an
// exhausted budget ends it badly.
#define TRANSFER_TO(t)                    \
  do {                                    \
    target = (t);                         \
    if (target >= count) FINISH(true);    \
    if (budget <= 0) FINISH(false);       \
    ip = target;                          \
    goto next;                            \
  } while (0)

  for (;;) {
    {
      FilterInstruction& in = list[ip];
      // The budget drops on every instruction but is tested only at transfers, so straight-line
      // code can take it below zero before the run ends.
      --budget;
      // Both addresses are taken before the instruction changes anything.
      uint8_t* p1 = Locate(in.operand1);
      uint8_t* p2 = Locate(in.operand2);
      const bool b = in.byteOperands;
      switch (in.opcode) {
        case OpMove: Store(p1, b, Load(p2, b)); break;
        case OpCompare: {
          // Carry marks a borrow, which shows as the difference wrapping above a. For example, 1 -
          // 2 gives 0xFFFFFFFF, setting Carry and Sign. In byte mode the sum is still formed at 32
          // bits, so Sign is tested at bit 31.
          uint32_t a = Load(p1, b), r = a - Load(p2, b);
          flags = r == 0 ? kFlagZero : (r > a ? kFlagCarry : 0) | (r & kFlagSign);
          break;
        }
        case OpAdd: {
          uint32_t a = Load(p1, b), r = a + Load(p2, b);
          // An unsigned sum wrapped exactly when it ends below a.
          flags = r == 0 ? kFlagZero : (r < a ? kFlagCarry : 0) | (r & kFlagSign);
          Store(p1, b, r);
          break;
        }
        case OpSubtract: {
          uint32_t a = Load(p1, b), r = a - Load(p2, b);
          flags = r == 0 ? kFlagZero : (r > a ? kFlagCarry : 0) | (r & kFlagSign);
          Store(p1, b, r);
          break;
        }
        case OpAddCarry: {
          uint32_t k = flags & kFlagCarry;
          uint32_t a = Load(p1, b), r = a + Load(p2, b) + k;
          // With a carry in, r == a means the added operand was 0xFFFFFFFF, which also wraps. For
          // example, 5 + 0xFFFFFFFF + 1 gives 5 with Carry set.
          flags = r == 0 ? kFlagZero : (r < a || (r == a && k) ? kFlagCarry : 0) | (r & kFlagSign);
          Store(p1, b, r);
          break;
        }
        case OpSubtractBorrow: {
          uint32_t k = flags & kFlagCarry;
          uint32_t a = Load(p1, b), r = a - Load(p2, b) - k;
          flags = r == 0 ? kFlagZero : (r > a || (r == a && k) ? kFlagCarry : 0) | (r & kFlagSign);
          Store(p1, b, r);
          break;
        }
        case OpJumpZero:
          // Targets are full words from operand 1 whatever the byte flag; the parser has already
          // turned immediate targets into instruction indices.
          if (flags & kFlagZero) TRANSFER_TO(Load(p1, false));
          break;
        case OpJumpNotZero:
          if (!(flags & kFlagZero)) TRANSFER_TO(Load(p1, false));
          break;
        case OpJump: TRANSFER_TO(Load(p1, false));
        case OpJumpSign:
          if (flags & kFlagSign) TRANSFER_TO(Load(p1, false));
          break;
        case OpJumpNotSign:
          if (!(flags & kFlagSign)) TRANSFER_TO(Load(p1, false));
          break;
        case OpJumpCarry:
          if (flags & kFlagCarry) TRANSFER_TO(Load(p1, false));
          break;
        case OpJumpCarryOrZero:
          if (flags & (kFlagCarry | kFlagZero)) TRANSFER_TO(Load(p1, false));
          break;
        case OpJumpAbove:
          if (!(flags & (kFlagCarry | kFlagZero))) TRANSFER_TO(Load(p1, false));
          break;
        case OpJumpNotCarry:
          if (!(flags & kFlagCarry)) TRANSFER_TO(Load(p1, false));
          break;
        case OpIncrement: {
          uint32_t r = Load(p1, b) + 1;
          flags = ZeroSign(r);
          Store(p1, b, r);
          break;
        }
        case OpDecrement: {
          uint32_t r = Load(p1, b) - 1;
          flags = ZeroSign(r);
          Store(p1, b, r);
          break;
        }
        case OpXor: {
          uint32_t r = Load(p1, b) ^ Load(p2, b);
          flags = ZeroSign(r);
          Store(p1, b, r);
          break;
        }
        case OpAnd: {
          uint32_t r = Load(p1, b) & Load(p2, b);
          flags = ZeroSign(r);
          Store(p1, b, r);
          break;
        }
        case OpOr: {
          uint32_t r = Load(p1, b) | Load(p2, b);
          flags = ZeroSign(r);
          Store(p1, b, r);
          break;
        }
        case OpTest: flags = ZeroSign(Load(p1, b) & Load(p2, b)); break;
        case OpPush:
          R[7] -= 4;
          SetWord(R[7], Load(p1, false));
          break;
        case OpPop:
          Store(p1, false, Word(R[7]));
          R[7] += 4;
          break;
        case OpCall:
          R[7] -= 4;
          // The return address pushed is the index of the next instruction.
          SetWord(R[7], ip + 1);
          TRANSFER_TO(Load(p1, false));
        case OpReturn: {
          // A return on the empty stack, with R7 still at the memory size, ends the run well; this
          // is how a program's final return finishes.
          if (R[7] >= kMachineMemorySize) FINISH(true);
          target = Word(R[7]);
          if (target >= count) FINISH(true);
          if (budget <= 0) FINISH(false);
          R[7] += 4;
          ip = target;
          goto next;
        }
        case OpNot: Store(p1, b, ~Load(p1, b)); break;
        case OpShiftLeft: {
          uint32_t a = Load(p1, b), n = Load(p2, b);
          uint32_t r = a << (n & 31);
          // Carry takes the last bit shifted out, bit 32 - n of a. For example, 0x80000000 << 1
          // sets Carry and, since the result is 0, Zero.
          flags = ZeroSign(r) | (((a << ((n - 1) & 31)) >> 31) & kFlagCarry);
          Store(p1, b, r);
          break;
        }
        case OpShiftRight: {
          uint32_t a = Load(p1, b), n = Load(p2, b);
          uint32_t r = a >> (n & 31);
          // Carry is bit n - 1 of a. For example, 6 >> 2 gives 1, and bit 1 of 6 sets Carry.
          flags = ZeroSign(r) | ((a >> ((n - 1) & 31)) & kFlagCarry);
          Store(p1, b, r);
          break;
        }
        case OpShiftArithmetic: {
          uint32_t a = Load(p1, b), n = Load(p2, b);
          uint32_t r = uint32_t(int32_t(a) >> (n & 31));
          flags = ZeroSign(r) | ((a >> ((n - 1) & 31)) & kFlagCarry);
          Store(p1, b, r);
          break;
        }
        case OpNegate: {
          uint32_t r = 0u - Load(p1, b);
          // Carry is set for every nonzero result.
          flags = r == 0 ? kFlagZero : kFlagCarry | (r & kFlagSign);
          Store(p1, b, r);
          break;
        }
        case OpPushAll: {
          uint32_t top = R[7];
          // R0 lands at top-4 and R7, holding the old top, at top-32.
          for (int k = 0; k < 8; ++k) SetWord(top - 4 * uint32_t(k + 1), R[k]);
          R[7] = top - 32;
          break;
        }
        case OpPopAll: {
          uint32_t top = R[7];
          // The words are read in the reverse of the push-all layout. R7 takes the word at top,
          // the stack pointer saved by push-all, which is what restores it.
          for (int k = 0; k < 8; ++k) R[7 - k] = Word(top + 4 * uint32_t(k));
          break;
        }
        case OpPushFlags:
          R[7] -= 4;
          SetWord(R[7], flags);
          break;
        case OpPopFlags:
          flags = Word(R[7]);
          R[7] += 4;
          break;
        // Exactly one byte of operand 2 is read, whatever the byte flag says.
        case OpMoveZeroExtend: Store(p1, false, *p2); break;
        case OpMoveSignExtend: Store(p1, false, uint32_t(int32_t(int8_t(*p2)))); break;
        case OpExchange: {
          uint32_t a = Load(p1, b), c = Load(p2, b);
          Store(p1, b, c);
          Store(p2, b, a);
          break;
        }
        case OpMultiply: Store(p1, b, Load(p1, b) * Load(p2, b)); break;
        case OpDivide: {
          uint32_t d = Load(p2, b);
          // A zero divisor leaves the destination unchanged.
          if (d != 0) Store(p1, b, Load(p1, b) / d);
          break;
        }
        // The built-in routine works directly on the whole memory and the registers.
        case OpStandard: RunStandardFilter(in.operand1.value, memory, R); break;
        // OpNop lands here too, as does any opcode without a case.
        default: break;  // no operation
      }
      ++ip;
      if (ip >= count) FINISH(true);  // cannot happen: the last instruction returns
    }
  // Transfers jump here, so they skip the ++ip.
  next:;
  }
#undef TRANSFER_TO
#undef FINISH
}
