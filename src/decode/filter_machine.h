// FilterMachine: the small 32-bit register machine that runs filter programs.
// 256 KB of memory, eight registers (R7 the stack pointer), three flags, an
// x86-like instruction set, and the standard filters as one built-in
// instruction.
//
// Every memory address is masked to the memory, and the memory has four spare
// bytes so a word at the last address stays inside: no program, however
// hostile, reaches outside. The run budget bounds a program that never ends;
// it is checked only where control is transferred, since a program can only
// loop through a jump, a call or a return.
#pragma once

#include <bit>
#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/filter_program.h"

static_assert(std::endian::native == std::endian::little, "registers and memory words are little-endian");

constexpr uint32_t kMachineMemorySize = 0x40000;
constexpr uint32_t kMachineMemoryMask = 0x3FFFF;
static_assert(kMachineMemorySize == kMachineMemoryMask + 1);
constexpr uint32_t kGlobalAddress = 0x3C000;  // the fixed global area, then user global and static data
constexpr uint32_t kGlobalFixedSize = 64;
constexpr uint32_t kGlobalDataLimit = 0x2000;  // fixed area, user global data and static data together
constexpr int32_t kRunBudget = 25000000;       // instructions one run may execute

// Offsets in the fixed global area.
constexpr uint32_t kGlobalBlockLength = 0x1C;    // before: the block length; after: the result size
constexpr uint32_t kGlobalResultAddress = 0x20;  // after: where the result starts
constexpr uint32_t kGlobalBytesWrittenLow = 0x24;
constexpr uint32_t kGlobalBytesWrittenHigh = 0x28;
constexpr uint32_t kGlobalRunCount = 0x2C;

constexpr uint32_t kFlagCarry = 0x1;
constexpr uint32_t kFlagZero = 0x2;
constexpr uint32_t kFlagSign = 0x80000000u;

class FilterMachine {
 public:
  FilterMachine() = default;
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  // Allocates the memory once (zeroed; a failure is the memory error).
  void CreateMemory();
  bool HasMemory() const { return memory != nullptr; }

  // Copies min(n, memory size - address) bytes to address, unless they are
  // already there; ranges may overlap. Addresses past the memory load nothing.
  void LoadMemory(uint32_t address, const uint8_t* bytes, uint32_t n);

  // Runs a program: registers and global data set up, the instructions run,
  // the result collected into resultData/resultSize. A run that exhausts the
  // budget disables the program (its first instruction becomes a return).
  // REQUIRES: CreateMemory() was called.
  void ExecuteFilterProgram(FilterProgram* program);

  // false: the budget ran out. The list's last instruction must be a return.
  bool ExecuteInstructions(FilterInstruction* list, uint32_t count);

  uint32_t Word(uint32_t address) const;
  void SetWord(uint32_t address, uint32_t value);

  uint8_t* memory = nullptr;  // kMachineMemorySize + 4 bytes
  uint32_t R[9] = {};         // R0..R7, and the zero register of absolute addresses
  uint32_t flags = 0;
  BitReader reader;           // the program parser's
  int32_t runBudget = kRunBudget;  // instructions per run; fuzzers lower it to keep inputs fast
  // What the owner still allows in all: a run's budget is the smaller of the
  // two, so hostile data cannot make every one of many programs run 25 million
  // instructions. lastRunWork: the instructions the last run took.
  int64_t workAllowance = INT64_MAX;
  int64_t lastRunWork = 0;

 private:
  uint8_t* Locate(FilterOperand& op);
  uint32_t scratch_ = 0;  // what an operand of kind none denotes
};
