// Memory hints through madvise.
#include "platform/memory_hints.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void AdviseLargePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  // Whole pages inside the block only: the advice covers the pages it names.
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const uintptr_t mask = uintptr_t(page) - 1;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + mask) & ~mask;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~mask;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}
