// BitWriter: the MSB-first bit packing that the decoder's BitReader reads back.
// Bits go into the top of each byte first, bytes in increasing order.
#pragma once

#include <cstdint>
#include <vector>

class BitWriter {
 public:
  // The low `count` bits of value, the highest first; count 0..32.
  void Put(uint32_t value, int count) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (uint64_t(value) & ((uint64_t(1) << count) - 1));
    accBits_ += count;
    while (accBits_ >= 8) {
      accBits_ -= 8;
      bytes_.push_back(uint8_t(acc_ >> accBits_));
    }
    bitCount_ += uint64_t(count);
  }
  // Zero bits up to the next byte boundary.
  void AlignToByte() { Put(0, (8 - accBits_) & 7); }
  uint64_t BitCount() const { return bitCount_; }
  // The bytes written so far, the last one completed with zero bits.
  std::vector<uint8_t> Bytes() const;
  // Hands out the complete bytes and keeps the partial one.
  void TakeCompleteBytes(std::vector<uint8_t>* out);

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int accBits_ = 0;
  uint64_t bitCount_ = 0;
};
