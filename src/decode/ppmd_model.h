// PpmModel: the PPMd (variant H) model of the LZ decoder's PPMd blocks. It reads
// its block header and then hands out one byte at a time, taking its input from
// the LZ decoder's reader.
#pragma once

#include <cstdint>

class LzDecoder;

class PpmModel {
 public:
  explicit PpmModel(LzDecoder* input) : input_(input) {}
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a PPMd block header at the reader's (byte-aligned) position; may set
  // the LZ decoder's escape code. false: the block cannot be decoded.
  bool ReadPpmHeader(int32_t* escapeCode);
  // The next byte 0..255, or -1 when the data is corrupt.
  int DecodeByte();

 private:
  LzDecoder* input_;
};
