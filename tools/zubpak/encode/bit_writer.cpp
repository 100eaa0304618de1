// The byte side of the bit writer.
#include "zubpak/encode/bit_writer.h"

std::vector<uint8_t> BitWriter::Bytes() const {
  std::vector<uint8_t> out = bytes_;
  if (accBits_ > 0) out.push_back(uint8_t(acc_ << (8 - accBits_)));
  return out;
}

void BitWriter::TakeCompleteBytes(std::vector<uint8_t>* out) {
  out->insert(out->end(), bytes_.begin(), bytes_.end());
  bytes_.clear();
}
