// Filter state of the LZ decoder: the program table, the pending filters and
// the filter machine.
//
// One record type serves as a program slot (owning the parsed instructions and
// counting how often the program was scheduled again) and as a pending filter
// (a block of the window waiting to be filtered when it is written out, with
// its registers and global data, sharing its slot's instructions). The pending
// list keeps empty places where filters ran; they are squeezed out when the
// next filter is added, so filters added later stay behind earlier ones.
//
// Archive numbers decide how many programs and filters exist, so both are
// bounded (kMaxPendingFilters, kMaxFilterBytes): a stream that asks for more is
// bad data, never a reason to exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/filter_machine.h"
#include "decode/filter_program.h"
#include "platform/containers.h"

constexpr int kMaxPendingFilters = 8192;
constexpr size_t kMaxFilterBytes = size_t(64) << 20;  // instructions, global and static data held at once
// Instructions all program runs of a decoder's life may take: a base of four
// full runs plus 256 per byte written out. Programs that do real work on their
// blocks stay far below; a stream of many programs that each loop until the
// budget ends them cannot make the decoder spin far longer than its output
// justifies.
constexpr int64_t kFilterWorkBase = int64_t(4) * kRunBudget;
constexpr int64_t kFilterWorkPerByte = 256;

struct FilterEntry {
  uint32_t areaStart = 0;   // window index of the block (pending filter)
  uint32_t areaLength = 0;  // its length
  uint32_t runCount = 0;    // slot: times scheduled after its first use; pending: that value then
  bool nextPass = false;    // the block lies beyond the current write-out pass
  FilterProgram program;
  size_t heldBytes = 0;     // what this entry counts against kMaxFilterBytes
};

struct FilterState {
  FilterState() = default;
  ~FilterState() { Clear(); }
  FilterState(const FilterState&) = delete;
  FilterState& operator=(const FilterState&) = delete;

  // Frees every slot and pending filter, empties the lists, lastProgramIndex = 0.
  void Clear();
  // Frees one pending filter and empties its place.
  void Drop(int place);
  // Moves the pending filters forward over empty places, keeping their order.
  void Compact();

  GrowArray<FilterEntry*> programTable;
  GrowArray<FilterEntry*> pendingFilters;  // null: an empty place
  GrowArray<uint32_t> lastBlockLengths;    // one per slot
  uint32_t lastProgramIndex = 0;
  FilterMachine machine;
  BitReader recordReader;  // reads the fields of one filter record
  size_t heldBytes = 0;
  int pendingCount = 0;    // non-empty places
  // Lifetime counters for kFilterWorkBase/kFilterWorkPerByte; Clear keeps them.
  int64_t outputSeen = 0;  // bytes written out by finished write-outs
  int64_t workDone = 0;    // instructions run
  int64_t flushStart = 0;  // bytesOut when the current write-out began
};
