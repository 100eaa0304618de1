// Hints to the system about how a block of memory is used.
#pragma once

#include <cstddef>

// The block is large and used at random all over (a model's arena): the
// system may back it with large pages, which saves page faults and address
// translations. Only a hint: the block's contents and size do not change, and
// where the system has no such hint nothing happens.
void AdviseLargePages(void* block, size_t size);
