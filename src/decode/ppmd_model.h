// PpmModel: the PPMd (variant H) blocks of the LZ decoder. It reads a block
// header and then hands out one byte at a time, taking its input from the LZ
// decoder's reader; the LZ decoder's main loop interprets the escape commands.
// The model itself (ppmd_context_model.h) is shared with zubpak's encoder.
#pragma once

#include <cstdint>

#include "decode/ppmd_context_model.h"
#include "decode/ppmd_range_decoder.h"

class LzDecoder;

class PpmModel {
 public:
  explicit PpmModel(LzDecoder* input);
  ~PpmModel() = default;
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a PPMd block header at the reader's (byte-aligned) position; may set
  // the LZ decoder's escape code. false: the block cannot be decoded. An arena
  // that cannot be allocated is the memory error and does not return.
  bool ReadPpmHeader(int32_t* escapeCode);
  // The next byte 0..255, or -1 when the data is corrupt.
  int DecodeByte();

  // For tests and statistics.
  const PpmContextModel& Model() const { return model_; }
  const RangeDecoder& Decoder() const { return decoder_; }

 private:
  PpmContextModel model_;
  RangeDecoder decoder_;
};
