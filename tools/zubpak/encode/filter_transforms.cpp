// Forward transforms: each mirrors its decoder routine step by step, so the
// state both sides keep (predictions, adaptive weights) stays the same.
#include "zubpak/encode/filter_transforms.h"

#include <cstdlib>
#include <cstring>

#include "decode/standard_filters.h"

namespace {

// Indexed by a bundle's template (its low five bits) minus 16: bit s set means slot s is checked
// for a branch, and a zero entry skips the bundle.
constexpr uint8_t kBranchMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// What the decoder makes of a stored address at position `here`.
uint32_t X86Decode(uint32_t s, uint32_t here) {
  // Inverts the encoder's candidates. For here = 100 and r = 50, s = 150 decodes to 150 - 100 =
  // 50; for r = -10, s = 90 decodes to -10.
  if (int32_t(s) < 0) return int32_t(s + here) >= 0 ? s + 0x1000000 : s;
  return s < 0x1000000 ? s - here : s;
}

uint32_t GetBits(const uint8_t* p, uint32_t at, uint32_t n) {
  // Reads four bytes from at / 8, so at % 8 + n must stay within 32; the bound p + 21 < size in
  // ItaniumForward keeps these reads inside the block.
  return (Load32(p + at / 8) >> (at % 8)) & ((1u << n) - 1);
}
void PutBits(uint8_t* p, uint32_t at, uint32_t n, uint32_t v) {
  uint32_t shift = at % 8, mask = ((1u << n) - 1) << shift;
  Store32(p + at / 8, (Load32(p + at / 8) & ~mask) | ((v << shift) & mask));
}

}  // namespace

bool X86Forward(uint8_t* block, size_t size, uint32_t filePos, bool jumps) {
  // Blocks the decoder leaves alone, and ones too short for an opcode plus address, count as done
  // unchanged; this also keeps size - 4 from wrapping.
  if (size >= kCodeFilterLimit || size <= 4) return true;
  std::vector<uint8_t> original(block, block + size);
  for (size_t pos = 0; pos < size - 4;) {
    uint8_t b = block[pos++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    // The stored address counts from the byte after the opcode, so here is that byte's position in
    // the entry.
    uint32_t here = filePos + uint32_t(pos);
    uint32_t r = Load32(block + pos);
    // The absolute form first (the point of the filter), then the two forms
    // the decoder also maps back.
    const uint32_t candidates[3] = {r + here, r - 0x1000000, r};
    bool found = false;
    for (uint32_t s : candidates) {
      if (X86Decode(s, here) == r) {
        Store32(block + pos, s);
        found = true;
        break;
      }
    }
    if (!found) {
      memcpy(block, original.data(), size);
      return false;
    }
    pos += 4;
  }
  return true;
}

void ItaniumForward(uint8_t* block, size_t size, uint32_t filePos) {
  if (size >= kCodeFilterLimit) return;
  uint32_t bundle = filePos >> 4;
  for (size_t p = 0; p + 21 < size; p += 16, ++bundle) {
    int t = (block[p] & 0x1F) - 16;
    if (t < 0 || kBranchMasks[t] == 0) continue;
    for (uint32_t s = 0; s < 3; ++s) {
      if (!((kBranchMasks[t] >> s) & 1)) continue;
      // Slot s begins at bit 41 * s + 5; it is rewritten only when its four bits at +37 equal 5,
      // and then its 20 bits at +13 get the bundle number added modulo 2^20.
      uint32_t at = 41 * s + 5;
      if (GetBits(block + p, at + 37, 4) != 5) continue;
      uint32_t v = GetBits(block + p, at + 13, 20);
      PutBits(block + p, at + 13, 20, (v + bundle) & 0xFFFFF);
    }
  }
}

std::vector<uint8_t> DeltaForward(const uint8_t* block, size_t size, uint32_t channels) {
  // The output goes channel by channel: all of channel 0, then channel 1, each byte stored as the
  // previous one minus itself. With 2 channels, 10 12 11 15 gives 246 255 244 253.
  if (size >= kDataFilterLimit || channels == 0) return std::vector<uint8_t>(block, block + size);
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t c = 0; c < channels && c < size; ++c) {
    uint8_t prev = 0;
    for (size_t d = c; d < size; d += channels) {
      out.push_back(uint8_t(prev - block[d]));
      prev = block[d];
    }
  }
  return out;
}

std::vector<uint8_t> PixelForward(const uint8_t* block, size_t size, uint32_t rowWidth, uint32_t firstRed) {
  if (size >= kDataFilterLimit) return std::vector<uint8_t>(block, block + size);
  if (rowWidth <= 3 || (rowWidth - 3) % 3 != 0 || rowWidth > kDataFilterLimit) return {};
  const int64_t width = int64_t(rowWidth) - 3;
  const int64_t n = int64_t(size);
  // Undo the green step first: the decoder adds green back last.
  std::vector<uint8_t> o(block, block + size);
  for (int64_t i = firstRed; i < n - 2; i += 3) {
    o[size_t(i)] = uint8_t(o[size_t(i)] - o[size_t(i) + 1]);
    o[size_t(i) + 2] = uint8_t(o[size_t(i) + 2] - o[size_t(i) + 1]);
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  for (int64_t c = 0; c < 3; ++c) {
    int32_t prev = 0;
    for (int64_t i = c; i < n; i += 3) {
      int64_t up = i - width;
      int32_t pred = prev;
      // Past the first row the prediction is whichever of left, up and up-left is nearest to left
      // + up - upleft, ties preferring left then up; the first row uses left alone.
      if (up >= 3) {
        int32_t u = o[size_t(up)], ul = o[size_t(up - 3)];
        int32_t p = prev + u - ul;
        int32_t pa = abs(p - prev), pb = abs(p - u), pc = abs(p - ul);
        pred = pa <= pb && pa <= pc ? prev : pb <= pc ? u : ul;
      }
      out.push_back(uint8_t(pred - o[size_t(i)]));
      prev = o[size_t(i)];
    }
  }
  return out;
}

std::vector<uint8_t> AudioForward(const uint8_t* block, size_t size, uint32_t channels) {
  if (size >= kDataFilterLimit || channels == 0) return std::vector<uint8_t>(block, block + size);
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t c = 0; c < channels && c < size; ++c) {
    AudioPredictor predictor;
    // Each channel gets a fresh predictor, fed the real byte and the stored one after each step in
    // the decoder's order, so both sides predict alike.
    for (size_t i = c; i < size; i += channels) {
      uint8_t stored = uint8_t(predictor.Predict() - block[i]);  // what the decoder turns back into block[i]
      out.push_back(stored);
      predictor.Update(block[i], stored);
    }
  }
  return out;
}

std::vector<uint8_t> CaseForward(const uint8_t* block, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + size / 8);
  // The output grows by one byte per capital or byte 2: 'A', 'b', 2 becomes 2, 'a', 'b', 2, 2.
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = block[i];
    if (b == 2) {
      out.push_back(2);
      out.push_back(2);
    } else if (b >= 'A' && b <= 'Z') {
      out.push_back(2);
      out.push_back(uint8_t(b + 32));
    } else {
      out.push_back(b);
    }
  }
  if (out.size() >= kDataFilterLimit) return {};  // the decoder would not undo it
  return out;
}
