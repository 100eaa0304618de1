// The choice between packing an entry plain and with a filter: the candidates
// of the planner are compressed and the smallest result is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LzCompressor;

// The packed data of one entry (as LzCompressor::Compress), with the filter
// that makes it smallest, or none. solidEntry: the entry continues the one
// before (it can be compressed only once, so only confident filters are used);
// keepState: later entries continue this one (the compressor must end in the
// state of the result returned); useFilters: --filter auto.
std::vector<uint8_t> CompressWithFilters(LzCompressor* compressor, const uint8_t* data, size_t size, bool solidEntry,
                                         bool keepState, bool useFilters);
