// The PPMd block header and the per-byte entry of the LZ decoder.
#include "decode/ppmd_model.h"

#include "decode/lz_decoder.h"
#include "decode/lz_tables.h"
#include "decode/ppmd_symbol_coding.h"

PpmModel::PpmModel(LzDecoder* input) : decoder_(&input->reader, input) {}

// Header: flags (kPpmBlockFlag always; kPpmRestart with the order in
// kPpmOrderMask; kPpmNewEscape), then the arena size in megabytes - 1 when restarting, then the
// escape code when given, then the range decoder's four bytes.
bool PpmModel::ReadPpmHeader(int32_t* escapeCode) {
  uint32_t flags = decoder_.NextInputByte();
  bool restart = (flags & kPpmRestart) != 0;
  uint32_t megabytes = 0;
  if (restart) {
    megabytes = decoder_.NextInputByte() + 1;
  } else if (model_.arena.arenaBytes == 0) {
    return false;  // nothing to continue
  }
  if (flags & kPpmNewEscape) *escapeCode = int32_t(decoder_.NextInputByte());
  decoder_.Start();
  if (restart) {
    int order = int(flags & kPpmOrderMask) + 1;
    if (order > 16) order = 3 * (order - 16) + 16;  // 17..32 become 19, 22, ..., 64
    if (order == 1) {
      model_.arena.Release();
      model_.Forget();
      return false;
    }
    model_.arena.SizeArena(megabytes);
    model_.InitModel(order);
  }
  return model_.HasModel();
}

int PpmModel::DecodeByte() { return model_.CodeSymbol(decoder_); }
