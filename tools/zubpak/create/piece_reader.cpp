// Reading a large file in pieces and choosing each piece's filter.
#include "zubpak/create/piece_reader.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/crc32.h"

namespace {

// Machine code has a near call every 70 to 300 bytes; symbol tables and data
// in an executable have far fewer (measured on a large shared library).
constexpr size_t kCodeCallSpacing = 512;

// Near calls with an offset within 16 MB either way.
size_t NearCalls(const uint8_t* data, size_t size) {
  size_t calls = 0;
  for (size_t i = 0; i + 5 <= size; ++i)
    if (data[i] == 0xE8 && (data[i + 4] == 0 || data[i + 4] == 0xFF)) ++calls;
  return calls;
}

}  // namespace

void PieceReader::Next(Piece* piece) {
  piece->data.resize(kStreamPiece);
  piece->size = 0;
  piece->readError = false;
  piece->filtered = false;
  piece->plan = FilterPlan();
  while (piece->size < kStreamPiece) {
    ssize_t r = read(fd_, piece->data.data() + piece->size, kStreamPiece - piece->size);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      piece->readError = true;
      piece->error = strerror(errno);
    }
    if (r <= 0) break;
    piece->size += size_t(r);
  }
  *crc_ = Crc32Update(*crc_, piece->data.data(), piece->size);
  if (offset_ == 0) {
    executable_ = IsX86Executable(piece->data.data(), piece->size);
    codeKnown_ = executable_ && X86CodeRange(piece->data.data(), piece->size, &codeBegin_, &codeEnd_);
  }
  if (filters_) ChooseFilter(piece);
  offset_ += piece->size;
}

void PieceReader::ChooseFilter(Piece* piece) {
  const uint8_t* data = piece->data.data();
  const size_t size = piece->size;
  if (codeKnown_) {
    // The part of the code in this piece, as the whole file would be filtered.
    const uint64_t from = std::max(codeBegin_, offset_), to = std::min(codeEnd_, offset_ + size);
    if (from < to) {
      const size_t at = size_t(from - offset_), end = size_t(to - offset_);
      piece->filtered = true;
      piece->plan = X86Plan(data, size, false, offset_, at, end);
    }
  } else if (executable_) {
    // Code sections only: symbol tables, strings and data of the same file
    // pack worse filtered.
    piece->filtered = NearCalls(data, size) * kCodeCallSpacing >= size;
    if (piece->filtered) piece->plan = X86Plan(data, size, false, offset_);
  } else {
    for (FilterPlan& candidate : FilterCandidates(data, size))
      if (candidate.confident) {
        piece->plan = std::move(candidate);
        piece->filtered = true;
        break;
      }
  }
}
