// Filter records as the decoder reads them: variable-length numbers, program
// bytes that the decoder recognises as a standard filter, and the records
// themselves, written against a mirror of the decoder's program table so that
// a program is sent once and later blocks only name it.
//
// The standard-filter programs are recognised by length and CRC-32 alone and
// never interpreted, so zubpak makes its own bytes: a text of the right
// length in which eight bytes are solved (CRC-32 is affine over GF(2)) so the
// CRC matches the table and the checksum byte matches the XOR of the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/filter_program.h"
#include "zubpak/encode/bit_writer.h"

// Writes v so that ReadNumber gives it back, in the shortest form.
void PutNumber(BitWriter* w, uint32_t v);

// Program bytes recognised as the standard filter `kind`.
std::vector<uint8_t> StandardProgramBytes(StandardFilter kind);

// Bytes of the given length with the given CRC-32 whose first byte is the XOR
// of the others; false when the length is below 9.
bool ForgeProgramBytes(uint32_t length, uint32_t crc, std::vector<uint8_t>* out);

// One filter block to announce.
struct FilterBlockSpec {
  uint64_t position = 0;          // the block's first byte in the entry
  uint32_t length = 0;            // bytes of the block as packed (the filter's input)
  std::vector<uint8_t> program;   // the program's bytes (StandardProgramBytes, or assembled)
  uint8_t registerMask = 0;       // bit i: registers[i] is sent
  uint32_t registers[7] = {};
  std::vector<uint8_t> globalData;  // user global data, none when empty
};

class FilterRecordWriter {
 public:
  // The decoder drops its programs at each entry that is not solid.
  void Reset();
  // The record (flags, length, fields) for a block starting `start` bytes
  // after the decoder's window position, as it follows symbol 257 or the PPMd
  // escape; the mirrored table is updated. Records longer than the decoder
  // reads (32,768 bytes) are not made: the result is empty then.
  std::vector<uint8_t> Record(const FilterBlockSpec& block, uint32_t start);

 private:
  std::vector<std::vector<uint8_t>> programs_;  // by slot
  std::vector<uint32_t> lastLengths_;
  uint32_t lastProgram_ = 0;
};
