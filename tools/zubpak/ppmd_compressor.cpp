// Entries as PPMd blocks.
#include "zubpak/ppmd_compressor.h"

PpmCompressor::PpmCompressor(int order, int megabytes)
    : encoder_(&writer_),
      order_(PpmEncoder::NearestOrder(order == 0 ? kDefaultOrder : order)),
      megabytes_(megabytes <= 0 ? kDefaultMegabytes : megabytes > 256 ? 256 : megabytes) {}

std::vector<uint8_t> PpmCompressor::Compress(const uint8_t* data, size_t size, bool solid) {
  bool continues = solid && started_;
  writer_.StartEntry(continues);
  encoder_.StartEntry(continues);
  size_t counts[256] = {};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  int rarest = 0;
  for (int b = 1; b < 256; ++b)
    if (counts[b] < counts[rarest]) rarest = b;
  PpmBlockOptions options;
  options.restart = !continues;
  options.order = order_;
  options.megabytes = megabytes_;
  // The escape byte costs a second symbol each time it occurs; a new code costs one header byte.
  if (counts[rarest] < counts[encoder_.escapeCode()]) options.newEscapeCode = rarest;
  encoder_.StartBlock(options);
  encoder_.Bytes(data, size);
  encoder_.EndBlock(kEscapeEndEntry);
  started_ = true;
  return writer_.FinishEntry();
}
