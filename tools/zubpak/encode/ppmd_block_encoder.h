// PpmBlockEncoder: writes PPMd blocks into an LzStreamWriter's stream, with the same
// model code the decoder runs (decode/ppmd_context_model.h) and a range encoder
// that mirrors its range decoder. Blocks can follow LZ blocks and LZ blocks can
// follow them, any number of times in one entry and across solid entries:
//
//   LZ block ... writer.EndBlockNewTables(); encoder.StartBlock(...); bytes ...
//   encoder.EndBlock(kEscapeNewTables); writer.Tables(...); LZ symbols ...
//
// The encoder mirrors the decoder state that decides how later bytes read: the
// escape code (kept across blocks and solid entries, 2 again in a new entry)
// and the model (kept across blocks unless a header restarts it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/lz_tables.h"
#include "decode/ppmd_context_model.h"
#include "zubpak/encode/lz_stream_writer.h"
#include "zubpak/encode/ppmd_range_encoder.h"

struct PpmBlockOptions {
  bool restart = true;     // a new model (kPpmRestart) with the order and memory below
  int order = 6;           // 2..16, or 19, 22, ..., 64
  int megabytes = 1;       // arena size, 1..256
  int newEscapeCode = -1;  // 0..255: kPpmNewEscape sets the escape code
};

class PpmBlockEncoder {
 public:
  explicit PpmBlockEncoder(LzStreamWriter* writer);

  // The header flags for an order, or -1 when the header cannot express it.
  static int OrderFlags(int order);
  // The largest order the header can express that is at most `order` (2..64).
  static int NearestOrder(int order);

  // The next entry starts; outside a solid sequence the escape code is 2 again.
  void StartEntry(bool solid);
  // Aligns the stream and writes a block header and the range encoder's start.
  // Refuses (clears ok()) a block that continues no model or names a bad order.
  void StartBlock(const PpmBlockOptions& options);
  // Literal bytes; the escape code's own byte is written as escape + 1.
  void Byte(uint8_t b);
  void Bytes(const uint8_t* data, size_t n);
  // Copy from the window: escape 4 (length 32..287, distance 2..16,777,217) or,
  // for distance 1, escape 5 (length 4..259).
  void Match(uint32_t length, uint32_t distance);
  // One raw model symbol (an escape command's parts, or anything a test needs).
  void Symbol(uint8_t b);
  // Writes the escape code and the command, then ends the block: the range
  // encoder's final bytes; the stream is byte-aligned afterwards.
  void EndBlock(PpmCommand command);

  int escapeCode() const { return escapeCode_; }
  bool ok() const { return ok_; }
  bool inBlock() const { return inBlock_; }
  const PpmContextModel& Model() const { return model_; }

 private:
  LzStreamWriter* writer_;
  PpmContextModel model_;
  RangeEncoder coder_;
  int escapeCode_ = 2;
  bool ok_ = true;
  bool inBlock_ = false;
};
