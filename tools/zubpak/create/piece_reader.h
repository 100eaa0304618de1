// PieceReader: a file too large to pack whole, read piece by piece, with the
// filter each piece takes. x86 for the code of an executable (the file's first
// piece tells whether it is one and, from its headers, where the code lies;
// without them, the pieces dense with near calls), delta where the planner is
// confident. Pieces are whole x86 filter blocks, so they filter as the whole file
// would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zubpak/encode/filter_planner.h"

constexpr size_t kStreamPiece = 16 * kX86FilterBlock;

// One piece as read, with its filter when one pays.
struct Piece {
  std::vector<uint8_t> data;
  size_t size = 0;  // less than kStreamPiece only at the end of the file or on a read error
  bool readError = false;
  std::string error;
  bool filtered = false;
  FilterPlan plan;  // positions from the piece's start
};

class PieceReader {
 public:
  // crc: the running CRC-32 register of the file's bytes, updated piece by piece.
  PieceReader(int fd, bool filters, uint32_t* crc) : fd_(fd), filters_(filters), crc_(crc) {}
  void Next(Piece* piece);

 private:
  void ChooseFilter(Piece* piece);

  int fd_;
  bool filters_;
  uint32_t* crc_;
  uint64_t offset_ = 0;
  bool executable_ = false;
  bool codeKnown_ = false;
  uint64_t codeBegin_ = 0, codeEnd_ = 0;
};
