// RangeEncoder: the encoding twin of the PPMd range decoder, and the encoding
// coder of PpmContextModel::CodeSymbol. It narrows the same interval with the
// same integer arithmetic and writes the bytes the decoder shifts in, so after
// Finish() the decoder has consumed exactly the bytes written: what follows a
// PPMd block (an LZ table set, another block header) starts right there.
#pragma once

#include <cstdint>

#include "zubpak/encode/bit_writer.h"

class RangeEncoder {
 public:
  explicit RangeEncoder(BitWriter* out) : out_(out) {}
  void SetOutput(BitWriter* out) { out_ = out; }

  void Start() {
    low_ = 0;
    width_ = 0xFFFFFFFF;
  }
  // The symbol the next CodeSymbol codes.
  void SetTarget(uint8_t symbol) { target_ = symbol; }

  bool BinaryTakes(uint32_t, uint8_t symbol) {
    width_ >>= 14;
    if (width_ == 0) width_ = 1;
    total_ = 16384;
    return symbol == target_;
  }
  bool Query(uint32_t t) {
    if (t == 0 || width_ / t == 0) return false;
    width_ /= t;
    total_ = t;
    return true;
  }
  bool Takes(uint32_t, uint8_t symbol) const { return symbol == target_; }
  bool Choose(uint32_t low, uint32_t high) {
    if (low >= high || high > total_) return false;
    low_ += width_ * low;
    width_ *= high - low;
    return true;
  }
  void Normalise() {
    for (;;) {
      if ((low_ ^ (low_ + width_)) >= (1u << 24)) {
        if (width_ >= (1u << 15)) return;
        width_ = (0u - low_) & 0x7FFF;
      }
      out_->Put(low_ >> 24, 8);
      width_ <<= 8;
      low_ <<= 8;
    }
  }
  // The four bytes the decoder holds at the end: the interval's low end.
  void Finish() {
    for (int i = 0; i < 4; ++i) {
      out_->Put(low_ >> 24, 8);
      low_ <<= 8;
    }
  }

 private:
  BitWriter* out_;
  uint32_t low_ = 0, width_ = 0xFFFFFFFF, total_ = 0;
  uint8_t target_ = 0;
};
