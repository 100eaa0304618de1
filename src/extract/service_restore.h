// Service blocks that belong to the file extracted before them: its security
// descriptor ("ACL") and its alternate data streams ("STM"). Restored where the
// system has them (the Windows NT family); elsewhere the blocks are ignored.
#pragma once

#include "platform/base.h"

class ArchiveReader;
struct ExtractOptions;

// The archive is positioned on the service block just read; name and wideName
// (or null) are the file extracted last.
void RestoreServiceData(ExtractOptions& options, ArchiveReader& archive, const char* name,
                        const char16* wideName);

// The stream part of an "STM" block is appended to the file's name, so it must
// name a stream of that file and nothing else: a leading colon and no folder
// separator. n is the count of UTF-16 units.
bool IsStreamPart(const char16* part, int n);
