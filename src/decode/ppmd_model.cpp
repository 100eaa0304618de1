// The PPMd model. Not decoded yet: a PPMd block stops the entry.
#include "decode/ppmd_model.h"

PpmModel::~PpmModel() = default;

bool PpmModel::ReadPpmHeader(int32_t*) { return false; }

int PpmModel::DecodeByte() { return -1; }
