// RangeDecoder: the carry-less range decoder of PPMd blocks. It reads whole
// bytes at the LZ decoder's bytePos (bitPos is not used) and refills that
// reader once bytePos passes 32,738, as the LZ decoder's refill contract says.
//
// It is the decoding coder of PpmContextModel::CodeSymbol: a query divides the
// interval and finds the count, Takes compares the count with a state's
// cumulative frequency. Hostile data cannot make it divide by zero, spin in
// Normalise (a chosen interval is never empty and never leaves the queried
// one), or read outside the reader's buffer.
#pragma once

#include <cstdint>

#include "decode/bit_reader.h"

class LzDecoder;

class RangeDecoder {
 public:
  RangeDecoder(BitReader* reader, LzDecoder* owner) : reader_(reader), owner_(owner) {}

  // Starts on the next four bytes.
  void Start() {
    intervalLow = 0;
    intervalCode = 0;
    intervalWidth = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) intervalCode = (intervalCode << 8) | NextInputByte();
  }

  bool BinaryTakes(uint32_t p, uint8_t) {
    intervalWidth >>= 14;
    if (intervalWidth == 0) intervalWidth = 1;  // never after Normalise; keeps a hostile start defined
    total = 16384;
    count_ = (intervalCode - intervalLow) / intervalWidth;
    return count_ < p;
  }
  bool Query(uint32_t t) {
    if (t == 0 || intervalWidth / t == 0) return false;
    intervalWidth /= t;
    total = t;
    count_ = (intervalCode - intervalLow) / intervalWidth;
    return count_ < t;
  }
  bool Takes(uint32_t cumulativeHigh, uint8_t) const { return count_ < cumulativeHigh; }
  bool Choose(uint32_t low, uint32_t high) {
    if (low >= high || high > total) return false;
    chosenLow = low;
    chosenHigh = high;
    intervalLow += intervalWidth * low;
    intervalWidth *= high - low;
    return true;
  }
  void Normalise() {
    for (;;) {
      if ((intervalLow ^ (intervalLow + intervalWidth)) >= (1u << 24)) {
        if (intervalWidth >= (1u << 15)) return;
        intervalWidth = (0u - intervalLow) & 0x7FFF;
      }
      intervalCode = (intervalCode << 8) | NextInputByte();
      intervalWidth <<= 8;
      intervalLow <<= 8;
    }
  }

  // The next input byte (the block header takes its bytes here too).
  uint32_t NextInputByte() {
    if (reader_->bytePos > kRefillPosition) [[unlikely]]
      Refill();
    int32_t at = reader_->bytePos++;
    // A reader that ran past its buffer (the data lied about its end) sees zeros.
    return at < kInputSize ? reader_->buffer[at] : 0;
  }

  uint32_t intervalLow = 0, intervalCode = 0, intervalWidth = 0;
  uint32_t chosenLow = 0, chosenHigh = 0, total = 0;

 private:
  void Refill();  // the LZ decoder's RefillInput; its result is not needed here

  static constexpr int32_t kRefillPosition = 32738;
  BitReader* reader_;
  LzDecoder* owner_;
  uint32_t count_ = 0;
};
