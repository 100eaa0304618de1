// Entries as PPMd blocks.
#include "zubpak/encode/ppmd_compressor.h"

PpmCompressor::PpmCompressor(int order, int megabytes)
    : encoder_(&writer_),
      order_(PpmBlockEncoder::NearestOrder(order == 0 ? kDefaultOrder : order)),
      megabytes_(megabytes <= 0 ? kMinMegabytes : megabytes > kMaxMegabytes ? kMaxMegabytes : megabytes),
      sized_(megabytes > 0) {}

void PpmCompressor::SizeFor(uint64_t bytes) {
  if (sized_) return;
  const uint64_t mb = (4 * bytes + (1u << 20) - 1) >> 20;
  megabytes_ = int(mb < kMinMegabytes ? kMinMegabytes : mb > kMaxMegabytes ? kMaxMegabytes : mb);
}

// Runs one entry through the streaming path in one go, so its packed bytes match a Begin, Feed and
// Finish sequence given the same data in a single piece.
std::vector<uint8_t> PpmCompressor::Compress(const uint8_t* data, size_t size, bool solid) {
  std::vector<uint8_t> out;
  Begin(solid);
  Feed(data, size, &out);
  Finish(&out);
  return out;
}

void PpmCompressor::Begin(bool solid) {
  // Only an entry after a finished one can continue the model: started_ is set in Finish, so the
  // first entry always restarts even when solid is asked for.
  continues_ = solid && started_;
  writer_.StartEntry(continues_);
  encoder_.StartEntry(continues_);
  blockOpen_ = false;
}

void PpmCompressor::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (!blockOpen_) {
    size_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    int rarest = 0;
    // Ties keep the lowest byte value, since only a strictly smaller count replaces the current
    // pick.
    for (int b = 1; b < 256; ++b)
      if (counts[b] < counts[rarest]) rarest = b;
    PpmBlockOptions options;
    // A non-solid entry resets the model, so its block header takes the order and memory; a
    // continuing one keeps the model of the entry before.
    options.restart = !continues_;
    options.order = order_;
    options.megabytes = megabytes_;
    // The escape byte costs a second symbol each time it occurs; a new code costs one header byte.
    if (counts[rarest] < counts[encoder_.escapeCode()]) options.newEscapeCode = rarest;
    encoder_.StartBlock(options);
    blockOpen_ = true;
  }
  encoder_.Bytes(data, size);
  // Only bytes the writer has completed leave here; a partial last byte waits for Finish.
  writer_.Writer().TakeCompleteBytes(out);
}

void PpmCompressor::Finish(std::vector<uint8_t>* out) {
  // An empty entry still needs its block header: with all counts zero the rarest byte is 0 and is
  // never strictly rarer than the current escape code, so the code stays.
  if (!blockOpen_) Feed(nullptr, 0, out);
  // The end-of-entry escape closes the block, and only after it does FinishEntry hand over the
  // remaining bytes.
  encoder_.EndBlock(kEscapeEndEntry);
  started_ = true;
  std::vector<uint8_t> rest = writer_.FinishEntry();
  out->insert(out->end(), rest.begin(), rest.end());
}
