// POSIX file systems have neither NT security descriptors nor alternate data
// streams: the blocks are skipped.
#include "extract/service_restore.h"

void RestoreServiceData(ExtractOptions&, ArchiveReader&, const char*, const char16*) {}
