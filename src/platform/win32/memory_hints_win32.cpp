// Memory hints: large pages on Windows need a privilege an installer does not
// have, so there is nothing to ask for.
#include "platform/memory_hints.h"

void AdviseLargePages(void*, size_t) {}
