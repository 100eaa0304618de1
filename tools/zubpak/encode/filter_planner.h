// Which filters to try on an entry, and the entry as packed with one of them:
// the data cut into blocks below the filter's size limit, each block
// transformed, and one record per block for the compressor to place.
//
// Executable code (ELF or PE for i386 and x86-64, or data with many near
// calls) gets the x86 call filter, and the call/jump filter too when near
// jumps are common; in an executable whose headers name its code, only the
// code is filtered. Data whose bytes are far more predictable from the byte
// one record earlier (a fixed record size of 1 to 32 bytes) gets the delta
// filter. These are guesses: the caller compresses both ways and keeps the
// smaller, except where it cannot (solid archives), where only confident
// guesses are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zubpak/encode/filter_records.h"

struct FilterPlan {
  const char* name = "";              // for messages: "x86", "x86 jumps", "delta"
  bool confident = false;             // worth applying without a comparison
  std::vector<uint8_t> data;          // the entry as packed: the blocks transformed
  std::vector<FilterBlockSpec> blocks;  // positions and lengths in `data`
};

// Filter plans worth trying on this data, most promising first; with
// confidentOnly, where the code of an executable is known, only the plan
// used without a comparison.
std::vector<FilterPlan> FilterCandidates(const uint8_t* data, size_t size, bool confidentOnly = false);

// data starts `base` bytes into the entry (the x86 filters convert addresses
// relative to the position in the entry).
FilterPlan X86Plan(const uint8_t* data, size_t size, bool jumps, uint64_t base = 0);
// The same with blocks only in [from, to) of the data, cut from `from` on.
FilterPlan X86Plan(const uint8_t* data, size_t size, bool jumps, uint64_t base, size_t from, size_t to);
// The file offsets [begin, end) that hold an executable's code: its loaded
// segments marked executable (ELF) or its code sections (PE), as its headers
// at the start of `data` say. False where the headers are cut off or name no code.
bool X86CodeRange(const uint8_t* data, size_t size, uint64_t* begin, uint64_t* end);
// The x86 filters' block size: pieces of a file cut at multiples of it filter
// as the whole file does.
constexpr size_t kX86FilterBlock = 0x3B000;
FilterPlan DeltaPlan(const uint8_t* data, size_t size, uint32_t channels);

// True for an ELF or PE file whose machine is i386 or x86-64.
bool IsX86Executable(const uint8_t* data, size_t size);
