// The standard filters: x86 call addresses, Itanium branches, and the delta,
// image, audio and case filters whose output follows their input.
#include "decode/standard_filters.h"

#include <cstdlib>
#include <cstring>

#include "decode/filter_machine.h"
#include "decode/filter_program.h"

namespace {

constexpr int64_t kCodeLimit = 0x3C000;  // X86Call, X86CallJump, ItaniumBranch
constexpr int64_t kDataLimit = 0x1E000;  // the others: input and output fit below the global area
static_assert(2 * kDataLimit == kGlobalAddress && kCodeLimit == kGlobalAddress);

constexpr uint8_t kBranchMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

void SetGlobal(uint8_t* memory, uint32_t offset, uint32_t value) { Store32(memory + kGlobalAddress + offset, value); }

void X86(uint8_t* mem, int64_t size, uint32_t filePos, bool jumps) {
  if (size >= kCodeLimit || size <= 4) return;
  const int64_t last = size - 4;  // an opcode is looked for only before the last four bytes
  // The next E8 and E9 at or after pos (last: none), each found with memchr
  // and looked for again only once pos has passed it.
  auto next = [&](uint8_t opcode, int64_t from) {
    const void* p = memchr(mem + from, opcode, size_t(last - from));
    return p == nullptr ? last : static_cast<const uint8_t*>(p) - mem;
  };
  int64_t pos = 0, call = -1, jump = jumps ? -1 : last;
  while (pos < last) {
    if (call < pos) call = next(0xE8, pos);
    if (jump < pos) jump = next(0xE9, pos);
    pos = call < jump ? call : jump;
    if (pos >= last) return;
    ++pos;
    uint32_t here = filePos + uint32_t(pos);
    uint32_t a = Load32(mem + pos);
    if (int32_t(a) < 0) {
      if (int32_t(a + here) >= 0) Store32(mem + pos, a + 0x1000000);
    } else if (a < 0x1000000) {
      Store32(mem + pos, a - here);
    }
    pos += 4;
  }
}

uint32_t GetBits(const uint8_t* p, uint32_t at, uint32_t n) {
  return (Load32(p + at / 8) >> (at % 8)) & ((1u << n) - 1);
}

void PutBits(uint8_t* p, uint32_t at, uint32_t n, uint32_t v) {
  uint32_t shift = at % 8, mask = ((1u << n) - 1) << shift;
  uint32_t word = Load32(p + at / 8);
  Store32(p + at / 8, (word & ~mask) | ((v << shift) & mask));
}

void Itanium(uint8_t* mem, int64_t size, uint32_t filePos) {
  if (size >= kCodeLimit) return;
  uint32_t bundle = filePos >> 4;
  for (int64_t p = 0; p < size - 21; p += 16, ++bundle) {
    int t = (mem[p] & 0x1F) - 16;
    if (t < 0 || kBranchMasks[t] == 0) continue;
    for (uint32_t s = 0; s < 3; ++s) {
      if (!((kBranchMasks[t] >> s) & 1)) continue;
      uint32_t at = 41 * s + 5;
      if (GetBits(mem + p, at + 37, 4) != 5) continue;
      uint32_t v = GetBits(mem + p, at + 13, 20);
      PutBits(mem + p, at + 13, 20, (v - bundle) & 0xFFFFF);
    }
  }
}

void Delta(uint8_t* mem, int64_t size, uint32_t channels) {
  if (size >= kDataLimit) return;
  int64_t src = 0;
  // Channels past the block size would take no bytes; stopping there keeps a
  // huge channel count from looping for nothing.
  for (int64_t c = 0; c < int64_t(channels) && c < size; ++c) {
    uint8_t prev = 0;
    for (int64_t d = size + c; d < 2 * size; d += channels) {
      prev = uint8_t(prev - mem[src++]);
      mem[d] = prev;
    }
  }
}

void Pixel(uint8_t* mem, int64_t size, uint32_t rowWidth, uint32_t firstRed) {
  if (size >= kDataLimit) return;
  const int64_t width = int64_t(int32_t(rowWidth)) - 3;
  uint8_t* out = mem + size;
  int64_t src = 0;
  for (int64_t c = 0; c < 3; ++c) {
    uint32_t prev = 0;
    for (int64_t i = c; i < size; i += 3) {
      int64_t up = i - width;
      uint32_t pred = prev;
      if (up >= 3) {
        // Only a hostile width reaches ahead of the output; masked, it stays in memory.
        int32_t u = mem[(size + up) & kMachineMemoryMask], ul = mem[(size + up - 3) & kMachineMemoryMask];
        int32_t p = int32_t(prev) + u - ul;
        int32_t pa = abs(p - int32_t(prev)), pb = abs(p - u), pc = abs(p - ul);
        pred = pa <= pb && pa <= pc ? prev : pb <= pc ? uint32_t(u) : uint32_t(ul);
      }
      prev = (pred - mem[src++]) & 0xFF;
      out[i] = uint8_t(prev);
    }
  }
  for (int64_t i = firstRed; i < size - 2; i += 3) {
    uint8_t g = out[i + 1];
    out[i] = uint8_t(out[i] + g);
    out[i + 2] = uint8_t(out[i + 2] + g);
  }
}

void Audio(uint8_t* mem, int64_t size, uint32_t channels) {
  if (size >= kDataLimit) return;
  uint8_t* out = mem + size;
  int64_t src = 0;
  for (int64_t c = 0; c < int64_t(channels) && c < size; ++c) {
    AudioPredictor predictor;
    for (int64_t i = c; i < size; i += channels) {
      uint32_t pred = predictor.Predict();
      uint8_t stored = mem[src++];
      out[i] = uint8_t(pred - stored);
      predictor.Update(out[i], stored);
    }
  }
}

void Case(uint8_t* mem, int64_t size) {
  if (size >= kDataLimit) return;
  int64_t src = 0, dst = size;
  while (src < size) {
    uint8_t ch = mem[src++];
    if (ch == 2) {
      ch = mem[src++];  // at the block's end: the first output byte, at address size
      if (ch != 2) ch = uint8_t(ch - 32);
    }
    mem[dst++] = ch;
  }
  SetGlobal(mem, kGlobalBlockLength, uint32_t(dst - size));
  SetGlobal(mem, kGlobalResultAddress, uint32_t(size));
}

}  // namespace

void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* registers) {
  const int64_t size = int32_t(registers[4]);
  const uint32_t filePos = registers[6];
  switch (kind) {
    case X86Call: X86(memory, size, filePos, false); break;
    case X86CallJump: X86(memory, size, filePos, true); break;
    case ItaniumBranch: Itanium(memory, size, filePos); break;
    case PixelPredict:
      SetGlobal(memory, kGlobalResultAddress, uint32_t(size));
      Pixel(memory, size, registers[0], registers[1]);
      break;
    case AudioPredict:
      SetGlobal(memory, kGlobalResultAddress, uint32_t(size));
      Audio(memory, size, registers[0]);
      break;
    case ChannelDelta:
      SetGlobal(memory, kGlobalResultAddress, uint32_t(size));
      Delta(memory, size, registers[0]);
      break;
    case CaseRestore: Case(memory, size); break;
    default: break;
  }
}

void AudioPredictor::Update(uint8_t sample, uint8_t stored) {
  delta_ = int8_t(uint8_t(sample - prev_));
  prev_ = sample;
  int32_t d = int8_t(stored) * 8;
  error_[0] += uint32_t(abs(d));
  error_[1] += uint32_t(abs(d - d1_));
  error_[2] += uint32_t(abs(d + d1_));
  error_[3] += uint32_t(abs(d - d2_));
  error_[4] += uint32_t(abs(d + d2_));
  error_[5] += uint32_t(abs(d - d3_));
  error_[6] += uint32_t(abs(d + d3_));
  if ((count_ & 31) == 0) {
    // Every 32 samples the weight whose change would have erred least moves.
    int best = 0;
    for (int k = 1; k < 7; ++k)
      if (error_[k] < error_[best]) best = k;
    memset(error_, 0, sizeof error_);
    switch (best) {
      case 1: if (k1_ >= -16) --k1_; break;
      case 2: if (k1_ < 16) ++k1_; break;
      case 3: if (k2_ >= -16) --k2_; break;
      case 4: if (k2_ < 16) ++k2_; break;
      case 5: if (k3_ >= -16) --k3_; break;
      case 6: if (k3_ < 16) ++k3_; break;
      default: break;
    }
  }
  ++count_;
}
