// The archive comment as a service block ("CMT"): the installer script of an
// installer. The text is stored as given (8-bit, normally UTF-8) or as UTF-16
// little-endian with attribute bit 0x01, and packed with the LZ compressor when
// that makes it smaller.
#pragma once

#include <cstdint>
#include <vector>

#include "zubpak/format/memory_archive.h"

struct CommentForm {
  bool utf16 = false;  // convert the UTF-8 text to UTF-16 (attribute 0x01)
  int level = 3;       // LZ level when packing; 0: always stored
};

// The block (header spec and packed bytes); false when the text is not valid
// UTF-8 for the UTF-16 form or too large for a service block.
bool BuildCommentBlock(const std::vector<uint8_t>& text, const CommentForm& form, MemoryEntry* out);
