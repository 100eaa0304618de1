// PPMd blocks in the LZ stream: header, model symbols through the shared model,
// escape commands, and the range encoder's end.
#include "zubpak/encode/ppmd_block_encoder.h"

#include "decode/ppmd_symbol_coding.h"

PpmBlockEncoder::PpmBlockEncoder(LzStreamWriter* writer) : writer_(writer), coder_(&writer->Writer()) {}

int PpmBlockEncoder::OrderFlags(int order) {
  // Orders 2..16 map to flags 1..15. Higher orders are expressible only in steps of 3 from 16, so
  // 19 maps to 16 and 22 maps to 17. Any other order yields -1.
  if (order >= 2 && order <= 16) return order - 1;
  if (order > 16 && order <= PpmContextModel::kMaxOrder && (order - 16) % 3 == 0) return (order - 16) / 3 + 15;
  return -1;
}

int PpmBlockEncoder::NearestOrder(int order) {
  if (order < 2) return 2;
  if (order > PpmContextModel::kMaxOrder) order = PpmContextModel::kMaxOrder;
  while (OrderFlags(order) < 0) --order;
  return order;
}

void PpmBlockEncoder::StartEntry(bool solid) {
  // Only the escape code resets here; the model is kept.
  if (!solid) escapeCode_ = 2;
}

void PpmBlockEncoder::StartBlock(const PpmBlockOptions& options) {
  int orderFlags = options.restart ? OrderFlags(options.order) : 0;
  if (orderFlags < 0 || options.megabytes < 1 || options.megabytes > int(kMaxArenaMegabytes) ||
      options.newEscapeCode > 255 || (!options.restart && !model_.HasModel())) {
    ok_ = false;
    return;
  }
  BitWriter& out = writer_->Writer();
  coder_.SetOutput(&out);
  out.AlignToByte();
  uint32_t flags = kPpmBlockFlag | uint32_t(orderFlags);
  if (options.restart) flags |= kPpmRestart;
  if (options.newEscapeCode >= 0) flags |= kPpmNewEscape;
  out.Put(flags, 8);
  // A memory size of 1..256 megabytes fits in one byte as 0..255.
  if (options.restart) out.Put(uint32_t(options.megabytes - 1), 8);
  if (options.newEscapeCode >= 0) {
    out.Put(uint32_t(options.newEscapeCode), 8);
    // The new escape code already applies to this block's symbols.
    escapeCode_ = options.newEscapeCode;
  }
  coder_.Start();
  if (options.restart) {
    model_.arena.SizeArena(uint32_t(options.megabytes));
    // The model is rebuilt only after the header and the coder start, so its order and arena match
    // what the header says.
    model_.InitModel(options.order);
  }
  inBlock_ = true;
}

void PpmBlockEncoder::Symbol(uint8_t b) {
  if (!inBlock_) {
    ok_ = false;
    return;
  }
  coder_.SetTarget(b);
  // ok_ clears when the model's coding comes back with a symbol other than b.
  if (model_.CodeSymbol(coder_) != int(b)) ok_ = false;
}

void PpmBlockEncoder::Byte(uint8_t b) {
  Symbol(b);
  // A literal byte equal to the escape code is followed by kEscapeLiteralCommand, so the decoder
  // does not read it as an escape.
  if (b == escapeCode_) Symbol(kEscapeLiteralCommand);
}

void PpmBlockEncoder::Bytes(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) Byte(data[i]);
}

void PpmBlockEncoder::Match(uint32_t length, uint32_t distance) {
  // A distance-1 copy becomes a run: the escape code, kEscapeRun, and the length minus the minimum
  // as one byte.
  if (distance == 1 && length >= kEscapeRunMinLength && length <= kEscapeRunMinLength + 255) {
    Symbol(uint8_t(escapeCode_));
    Symbol(kEscapeRun);
    Symbol(uint8_t(length - kEscapeRunMinLength));
    return;
  }
  if (length < kEscapeMatchMinLength || length > kEscapeMatchMinLength + 255 ||
      distance < kEscapeMatchMinDistance || distance > (1u << 24) - 1 + kEscapeMatchMinDistance) {
    ok_ = false;
    return;
  }
  uint32_t d = distance - kEscapeMatchMinDistance;
  Symbol(uint8_t(escapeCode_));
  Symbol(kEscapeMatch);
  // The distance minus its minimum is sent as 24 bits, high byte first.
  Symbol(uint8_t(d >> 16));
  Symbol(uint8_t(d >> 8));
  Symbol(uint8_t(d));
  Symbol(uint8_t(length - kEscapeMatchMinLength));
}

void PpmBlockEncoder::EndBlock(PpmCommand command) {
  Symbol(uint8_t(escapeCode_));
  Symbol(uint8_t(command));
  // The range coder is flushed only after the ending command, so the decoder sees the command
  // before the block ends.
  coder_.Finish();
  inBlock_ = false;
}
