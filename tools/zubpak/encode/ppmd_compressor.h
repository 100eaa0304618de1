// PpmCompressor: zubpak's PPMd method. Each entry is one PPMd block ended by
// the end-of-data escape. A non-solid entry starts a new model; a solid entry
// continues the model, the escape code and the window of the entry before with
// a header that only restarts the range coder. Each entry may pick a new escape
// code: the byte it holds least often, when that is rarer than the current one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zubpak/encode/lz_stream_writer.h"
#include "zubpak/encode/ppmd_block_encoder.h"

class PpmCompressor {
 public:
  // Structured text (man pages, documentation, headers) keeps gaining up to
  // about order 16 when the model has room: on 24 MB of it, order 6 packs to
  // 1.24 times what xz -9 makes, order 16 with 96 MB to 0.87, and decoding
  // is slower by less than a half.
  static constexpr int kDefaultOrder = 16;
  // Without a size given, the model gets four times the data it will see
  // (less starves a high-order model; more gains nothing), within these bounds.
  static constexpr int kMinMegabytes = 8;
  static constexpr int kMaxMegabytes = 256;

  // order 2..64 (rounded down to one the header can express), megabytes 1..256;
  // 0 takes the default: order 16, memory sized to the data (SizeFor).
  PpmCompressor(int order, int megabytes);

  // The data the next model (the next entry that does not continue the one
  // before) will see, in bytes; sizes its memory unless a size was given.
  void SizeFor(uint64_t bytes);
  int Megabytes() const { return megabytes_; }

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
  PpmBlockEncoder encoder_;
  int order_, megabytes_;
  bool sized_;  // the memory was given, not sized to the data
  bool started_ = false;
  bool continues_ = false;   // the entry being fed continues the one before
  bool blockOpen_ = false;   // the entry's block has its header
};
