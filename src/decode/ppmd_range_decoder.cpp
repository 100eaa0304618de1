// The range decoder's refill goes through the LZ decoder that owns the reader.
#include "decode/ppmd_range_decoder.h"

#include "decode/lz_decoder.h"

void RangeDecoder::Refill() { owner_->RefillInput(); }
