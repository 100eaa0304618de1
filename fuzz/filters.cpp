// Fuzzes the filter program parser and the filter machine. The first five
// bytes choose the parameters:
//   byte 0-1  the block length (little-endian) and byte 2 bits 0-1 its top bits
//             (up to 0x3FFFF, past the standard filters' limits)
//   byte 2    bits 2-4: 0, the rest is program bytes; 1-7, the rest is the
//             block and the program is that standard filter's
//   byte 3-4  R0 and R1 (channels, widths, positions)
// The slot's program runs twice, as two pending filters of one slot do: the
// second run sees what the first left (written immediates, a disabled
// program). Properties: no crash, every parsed list ends with a return, and
// the result always lies inside the machine's memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/filter_machine.h"
#include "decode/filter_program.h"
#include "zubpak/encode/filter_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  static FilterMachine* machine = [] {
    FilterMachine* m = new FilterMachine;
    m->CreateMemory();
    m->runBudget = 100000;  // a looping program costs little; the budget rule stays the same
    return m;
  }();
  uint32_t blockLength = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2] & 3) << 16;
  uint32_t kind = (data[2] >> 2) & 7;
  uint32_t r0 = data[3], r1 = data[4];
  data += 5;
  size -= 5;

  std::vector<uint8_t> program(data, data + size);
  if (kind != 0) {
    program = StandardProgramBytes(StandardFilter(kind));
    machine->LoadMemory(0, data, uint32_t(size));
  }
  FilterProgram slot;
  ParseProgram(&machine->reader, program.data(), uint32_t(program.size()), &slot);
  if (slot.instructionCount == 0 || slot.instructions[int(slot.instructionCount) - 1].opcode != OpReturn) abort();

  for (uint32_t run = 0; run < 2; ++run) {
    FilterProgram p;
    p.sharedInstructions = &slot.instructions;
    p.instructionCount = slot.instructionCount;
    if (slot.constantBytes.Size() > 0) p.constantBytes.Append(slot.constantBytes.Data(), slot.constantBytes.Size());
    const uint32_t regs[7] = {r0, r1, 0, kGlobalAddress, blockLength, run, 1000 * run};
    memcpy(p.initialRegisters, regs, sizeof regs);
    p.globalBytes.SetSize(int(kGlobalFixedSize));
    memset(p.globalBytes.Data(), 0, kGlobalFixedSize);
    memcpy(p.globalBytes.Data() + kGlobalBlockLength, &blockLength, 4);
    machine->ExecuteFilterProgram(&p);
    if (p.resultData < machine->memory || p.resultData + p.resultSize > machine->memory + kMachineMemorySize) abort();
  }
  return 0;
}
