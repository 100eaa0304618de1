// Filter detection and the block plans of the x86 and delta filters.
#include "zubpak/encode/filter_planner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zubpak/encode/filter_transforms.h"

namespace {

constexpr size_t kX86Block = kX86FilterBlock;  // below the code filters' limit
constexpr size_t kDeltaBlock = 0x1D000;  // below the data filters' limit (then cut to whole records)
constexpr size_t kMinFilteredSize = 4096;
constexpr size_t kSampleSize = 1 << 18;
static_assert(kX86Block < kCodeFilterLimit && kDeltaBlock < kDataFilterLimit);

uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Load32(const uint8_t* p) { return Load16(p) | Load16(p + 2) << 16; }
uint64_t Load64(const uint8_t* p) { return Load32(p) | uint64_t(Load32(p + 4)) << 32; }

// Order-0 entropy in bits per byte.
double Entropy(const uint32_t* counts, size_t total) {
  double h = 0;
  for (int i = 0; i < 256; ++i)
    if (counts[i] != 0) {
      double p = double(counts[i]) / double(total);
      h -= p * std::log2(p);
    }
  return h;
}

}  // namespace

bool IsX86Executable(const uint8_t* data, size_t size) {
  if (size >= 20 && memcmp(data, "\x7f" "ELF", 4) == 0) {
    uint32_t machine = data[5] == 2 ? uint32_t(data[18]) << 8 | data[19] : Load16(data + 18);
    return machine == 3 || machine == 62;  // EM_386, EM_X86_64
  }
  if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    uint32_t pe = Load32(data + 0x3C);
    if (pe > size - 6 || memcmp(data + pe, "PE\0\0", 4) != 0) return false;
    uint32_t machine = Load16(data + pe + 4);
    return machine == 0x14C || machine == 0x8664;
  }
  return false;
}

bool X86CodeRange(const uint8_t* data, size_t size, uint64_t* begin, uint64_t* end) {
  uint64_t first = UINT64_MAX, last = 0;
  auto take = [&](uint64_t offset, uint64_t length) {
    if (length == 0) return;
    first = std::min(first, offset);
    last = std::max(last, offset + length);
  };
  if (size >= 52 && memcmp(data, "\x7f" "ELF", 4) == 0 && data[5] == 1) {
    // Program headers: the loaded segments marked executable.
    const bool wide = data[4] == 2;
    if (!wide && data[4] != 1) return false;
    const uint64_t table = wide ? Load64(data + 32) : Load32(data + 28);
    const uint32_t entrySize = Load16(data + (wide ? 54 : 42)), count = Load16(data + (wide ? 56 : 44));
    if (entrySize < (wide ? 56u : 32u) || table > size || uint64_t(count) * entrySize > size - table) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* h = data + table + uint64_t(i) * entrySize;
      const uint32_t flags = wide ? Load32(h + 4) : Load32(h + 24);
      if (Load32(h) != 1 || (flags & 1) == 0) continue;  // PT_LOAD, PF_X
      take(wide ? Load64(h + 8) : Load32(h + 4), wide ? Load64(h + 32) : Load32(h + 16));
    }
  } else if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    // The section table: sections holding code or marked executable.
    const uint64_t pe = Load32(data + 0x3C);
    if (pe + 24 > size || memcmp(data + pe, "PE\0\0", 4) != 0) return false;
    const uint32_t count = Load16(data + pe + 6);
    const uint64_t table = pe + 24 + Load16(data + pe + 20);
    if (table > size || uint64_t(count) * 40 > size - table) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* s = data + table + uint64_t(i) * 40;
      if ((Load32(s + 36) & 0x20000020u) == 0) continue;  // code, execute
      take(Load32(s + 20), Load32(s + 16));
    }
  } else {
    return false;
  }
  if (first >= last) return false;
  *begin = first;
  *end = last;
  return true;
}

FilterPlan X86Plan(const uint8_t* data, size_t size, bool jumps, uint64_t base) {
  return X86Plan(data, size, jumps, base, 0, size);
}

FilterPlan X86Plan(const uint8_t* data, size_t size, bool jumps, uint64_t base, size_t from, size_t to) {
  FilterPlan plan;
  plan.name = jumps ? "x86 jumps" : "x86";
  plan.data.assign(data, data + size);
  std::vector<uint8_t> program = StandardProgramBytes(jumps ? X86CallJump : X86Call);
  to = std::min(to, size);
  for (size_t at = from; at < to; at += kX86Block) {
    size_t n = to - at < kX86Block ? to - at : kX86Block;
    if (n <= 4 || !X86Forward(plan.data.data() + at, n, uint32_t(base + at), jumps)) continue;
    FilterBlockSpec block;
    block.position = at;
    block.length = uint32_t(n);
    block.program = program;
    plan.blocks.push_back(std::move(block));
  }
  return plan;
}

FilterPlan DeltaPlan(const uint8_t* data, size_t size, uint32_t channels) {
  FilterPlan plan;
  plan.name = "delta";
  plan.data.reserve(size);
  std::vector<uint8_t> program = StandardProgramBytes(ChannelDelta);
  const size_t step = kDeltaBlock / channels * channels;
  for (size_t at = 0; at < size; at += step) {
    size_t n = size - at < step ? size - at : step;
    std::vector<uint8_t> coded = DeltaForward(data + at, n, channels);
    plan.data.insert(plan.data.end(), coded.begin(), coded.end());
    FilterBlockSpec block;
    block.position = at;
    block.length = uint32_t(n);
    block.program = program;
    block.registerMask = 1;
    block.registers[0] = channels;
    plan.blocks.push_back(std::move(block));
  }
  return plan;
}

std::vector<FilterPlan> FilterCandidates(const uint8_t* data, size_t size, bool confidentOnly) {
  std::vector<FilterPlan> plans;
  if (size < kMinFilteredSize) return plans;
  const bool executable = IsX86Executable(data, size);
  uint64_t codeBegin, codeEnd;
  if (executable && X86CodeRange(data, size, &codeBegin, &codeEnd) && codeBegin < size) {
    // Only the code: symbol tables, strings and data pack worse filtered.
    const size_t from = size_t(codeBegin), to = size_t(std::min<uint64_t>(codeEnd, size));
    // Near jumps as well paid on most small C programs and libraries measured
    // but cost up to 1.4% on large C++ ones, with no sign in the counts of
    // calls and jumps to tell them apart: calls only where there is one try.
    plans.push_back(X86Plan(data, size, false, 0, from, to));
    plans.back().confident = true;
    if (!confidentOnly) plans.push_back(X86Plan(data, size, true, 0, from, to));
    return plans;
  }
  // Near calls and jumps: the opcode, then an offset within 16 MB either way.
  size_t calls = 0, jumps = 0;
  for (size_t i = 0; i + 5 <= size; ++i) {
    if ((data[i] & 0xFE) != 0xE8 || (data[i + 4] != 0 && data[i + 4] != 0xFF)) continue;
    if (data[i] == 0xE8) ++calls;
    else ++jumps;
  }
  if (executable || (calls >= 16 && calls >= size / 4096)) {
    plans.push_back(X86Plan(data, size, false));
    plans.back().confident = executable;
    if (jumps * 2 >= calls) plans.push_back(X86Plan(data, size, true));
  }
  if (executable) return plans;

  // Fixed records: the byte one record back predicts the byte far better than
  // the bytes on their own do.
  size_t n = size < kSampleSize ? size : kSampleSize;
  const uint8_t* s = data + (size - n) / 2;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[s[i]];
  const double raw = Entropy(counts, n);
  double best = raw;
  uint32_t bestChannels = 0;
  for (uint32_t c : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 24u, 32u}) {
    uint32_t d[256] = {};
    for (size_t i = c; i < n; ++i) ++d[uint8_t(s[i] - s[i - c])];
    double h = Entropy(d, n - c);
    if (h < best - 0.05) {
      best = h;
      bestChannels = c;
    }
  }
  if (bestChannels != 0 && best <= raw - 1.0) {
    plans.push_back(DeltaPlan(data, size, bestChannels));
    plans.back().confident = best <= raw - 2.0;
  }
  return plans;
}
