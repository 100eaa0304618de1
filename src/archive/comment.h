// The archive comment, which carries the installer script.
#pragma once

#include <cstdint>

#include "platform/containers.h"

class ArchiveReader;

// Copies the comment of a located archive into out; false when there is none or
// it cannot be read. The archive's position is kept.
bool FetchComment(ArchiveReader& archive, GrowArray<uint8_t>* out);
