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

// The adaptive predictor of the audio filter, one per channel. The filter stores
// prediction minus sample; the decoder and zubpak's encoder run the same steps,
// so both sides predict alike.
class AudioPredictor {
 public:
  // The prediction of the channel's next sample.
  uint32_t Predict() {
    d3_ = d2_;
    d2_ = delta_ - d1_;
    d1_ = delta_;
    return (uint32_t(int32_t(8 * prev_) + k1_ * d1_ + k2_ * d2_ + k3_ * d3_) >> 3) & 0xFF;
  }
  // Learns from the sample and its stored form (prediction - sample).
  void Update(uint8_t sample, uint8_t stored);

 private:
  uint32_t prev_ = 0;
  int32_t delta_ = 0, d1_ = 0, d2_ = 0, d3_ = 0, k1_ = 0, k2_ = 0, k3_ = 0;
  uint32_t error_[7] = {};
  uint32_t count_ = 0;
};
