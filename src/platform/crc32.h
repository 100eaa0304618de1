// The reflected CRC-32 (polynomial 0xEDB88320) of headers, data, packed parts
// and filter programs. Crc32Update applies no conditioning: callers seed it
// with 0xFFFFFFFF and complement the result.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
inline uint32_t Crc32(const void* data, size_t size) {
  return ~Crc32Update(0xFFFFFFFFu, data, size);
}
