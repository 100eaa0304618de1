// The seven standard filters as native routines. Each works on the filter
// machine's memory, where the block was loaded at address 0, with the
// registers prepared for the run: R4 the block length, R6 the file position of
// the block, R0 and R1 the record's parameters. A routine that does not filter
// in place sets the result words of the global area.
//
// Register values come from the archive: every loop is bounded by the block
// size limits (0x3C000 for the code filters, 0x1E000 for those whose output
// follows the input), so no routine leaves the memory or runs long, whatever
// the parameters.
#pragma once

#include <cstdint>

// Runs the standard filter of the given kind (StandardFilter); other kinds do
// nothing. memory: the machine's memory; registers: R0..R7.
void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* registers);
