// Numbers, forged standard-filter programs and filter records.
#include "zubpak/encode/filter_records.h"

#include <cstring>

#include "platform/crc32.h"

void PutNumber(BitWriter* w, uint32_t v) {
  if (v < 16) {
    w->Put(v, 6);  // 00 and four bits
  } else if (v < 256) {
    w->Put(0x100 | v, 10);  // 01 and eight bits whose top four are not all zero
  } else if (v >= 0xFFFFFF00u) {
    w->Put(0x1000 | (v & 0xFF), 14);  // 01 0000 and the low byte
  } else if (v < 0x10000) {
    w->Put(2, 2);
    w->Put(v, 16);
  } else {
    w->Put(3, 2);
    w->Put(v, 32);
  }
}

namespace {

// The two conditions the decoder checks, as one 40-bit value: the CRC-32 in
// the low bits, the XOR of all bytes (0 when the checksum byte is right) above.
uint64_t Conditions(const std::vector<uint8_t>& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return uint64_t(Crc32(bytes.data(), bytes.size())) | uint64_t(x) << 32;
}

int TopBit(uint64_t v) { return 63 - __builtin_clzll(v); }

}  // namespace

bool ForgeProgramBytes(uint32_t length, uint32_t crc, std::vector<uint8_t>* out) {
  constexpr int kFree = 64;  // the bits of bytes 0..7 are the unknowns
  if (length < 9) return false;
  static const char kText[] = "zubpak: this program is one of the filters the decoder knows. ";
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = uint8_t(kText[i % (sizeof kText - 1)]);
  memset(bytes.data(), 0, 8);
  const uint64_t base = Conditions(bytes);
  // Both conditions are affine in the free bits: eliminate over GF(2), each
  // basis vector remembering which free bits make it up.
  struct Row {
    uint64_t value = 0, bits = 0;
  } basis[40];
  for (int j = 0; j < kFree; ++j) {
    bytes[j / 8] ^= uint8_t(1 << (j % 8));
    uint64_t v = Conditions(bytes) ^ base, bits = uint64_t(1) << j;
    bytes[j / 8] ^= uint8_t(1 << (j % 8));
    while (v != 0) {
      Row& row = basis[TopBit(v)];
      if (row.value == 0) {
        row = {v, bits};
        break;
      }
      v ^= row.value;
      bits ^= row.bits;
    }
  }
  uint64_t want = uint64_t(crc) ^ base;  // the wanted conditions: the CRC, and an XOR of 0
  uint64_t solution = 0;
  while (want != 0) {
    const Row& row = basis[TopBit(want)];
    if (row.value == 0) return false;
    want ^= row.value;
    solution ^= row.bits;
  }
  for (int j = 0; j < kFree; ++j)
    if ((solution >> j) & 1) bytes[j / 8] ^= uint8_t(1 << (j % 8));
  if (Conditions(bytes) != crc) return false;
  *out = std::move(bytes);
  return true;
}

std::vector<uint8_t> StandardProgramBytes(StandardFilter kind) {
  std::vector<uint8_t> bytes;
  for (const StandardProgram& p : kStandardPrograms)
    if (p.kind == kind) ForgeProgramBytes(p.length, p.crc, &bytes);
  return bytes;
}

void FilterRecordWriter::Reset() {
  programs_.clear();
  lastLengths_.clear();
  lastProgram_ = 0;
}

std::vector<uint8_t> FilterRecordWriter::Record(const FilterBlockSpec& block, uint32_t start) {
  uint32_t slot = 0;
  while (slot < programs_.size() && programs_[slot] != block.program) ++slot;
  const bool fresh = slot == programs_.size();
  uint32_t flags = 0;
  BitWriter w;
  if (fresh || slot != lastProgram_) {
    flags |= 0x80;
    PutNumber(&w, slot + 1);
  }
  PutNumber(&w, start);
  if (fresh || lastLengths_[slot] != block.length) {
    flags |= 0x20;
    PutNumber(&w, block.length);
  }
  if (block.registerMask != 0) {
    flags |= 0x10;
    w.Put(block.registerMask & 0x7F, 7);
    for (int i = 0; i < 7; ++i)
      if (block.registerMask & (1 << i)) PutNumber(&w, block.registers[i]);
  }
  if (fresh) {
    PutNumber(&w, uint32_t(block.program.size()));
    for (uint8_t b : block.program) w.Put(b, 8);
  }
  if (!block.globalData.empty()) {
    flags |= 0x08;
    PutNumber(&w, uint32_t(block.globalData.size()));
    for (uint8_t b : block.globalData) w.Put(b, 8);
  }
  std::vector<uint8_t> body = w.Bytes();
  if (body.size() > 32768) return {};
  std::vector<uint8_t> record;
  if (body.size() <= 6) {
    record.push_back(uint8_t(flags | (body.size() - 1)));
  } else if (body.size() <= 262) {
    record.push_back(uint8_t(flags | 6));
    record.push_back(uint8_t(body.size() - 7));
  } else {
    record.push_back(uint8_t(flags | 7));
    record.push_back(uint8_t(body.size() >> 8));
    record.push_back(uint8_t(body.size()));
  }
  record.insert(record.end(), body.begin(), body.end());
  if (fresh) {
    programs_.push_back(block.program);
    lastLengths_.push_back(0);
  }
  lastLengths_[slot] = block.length;
  lastProgram_ = slot;
  return record;
}
