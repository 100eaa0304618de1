// The archive comment, which carries the installer script, and the one reader
// of service-block data (comments, security descriptors, streams).
#pragma once

#include <cstdint>

#include "platform/containers.h"

class ArchiveReader;
class DiskFile;

// Service data held in memory is never larger than this; a block that claims
// more is not read.
constexpr uint32_t kServiceDataMax = 64u << 20;

// Copies the comment of a located archive into out; false when there is none,
// it is empty or it cannot be read. The archive's position is kept.
bool FetchComment(ArchiveReader& archive, GrowArray<uint8_t>* out);

// Unpacks the data of the service block just read into buffer (sized to the
// unpacked size) or into file. Damage records exit code 3 and returns false;
// an encrypted block without a known password returns false and asks nobody.
bool ReadServiceData(ArchiveReader& archive, GrowArray<uint8_t>* buffer, DiskFile* file);
