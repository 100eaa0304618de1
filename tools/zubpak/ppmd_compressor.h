// PpmCompressor: zubpak's PPMd method. Each entry is one PPMd block ended by
// the end-of-data escape. A non-solid entry starts a new model; a solid entry
// continues the model, the escape code and the window of the entry before with
// a header that only restarts the range coder. Each entry may pick a new escape
// code: the byte it holds least often, when that is rarer than the current one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zubpak/lz_stream_writer.h"
#include "zubpak/ppmd_encoder.h"

class PpmCompressor {
 public:
  static constexpr int kDefaultOrder = 6;
  static constexpr int kDefaultMegabytes = 32;

  // order 2..64 (rounded down to one the header can express), megabytes 1..256;
  // 0 takes the default.
  PpmCompressor(int order, int megabytes);

  // The packed data of one entry; solid continues the previous entry.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);
  // The same in pieces: Begin, Feed as the data comes, Finish; each appends
  // the packed bytes that are complete to out. The escape code is chosen from
  // the first piece.
  void Begin(bool solid);
  void Feed(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
  void Finish(std::vector<uint8_t>* out);
  bool ok() const { return encoder_.ok(); }
  const PpmContextModel& Model() const { return encoder_.Model(); }

 private:
  LzStreamWriter writer_;
  PpmEncoder encoder_;
  int order_, megabytes_;
  bool started_ = false;
  bool continues_ = false;   // the entry being fed continues the one before
  bool blockOpen_ = false;   // the entry's block has its header
};
