// The reader's buffer: allocated zeroed, so bytes never filled read as 0.
#include "decode/bit_reader.h"

#include <cstdlib>

#include "platform/error.h"

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(calloc(1, kInputSize + kInputPadding));
  if (buffer == nullptr) ReportOutOfMemory();
}

BitReader::~BitReader() { free(buffer); }
