// How the Windows attribute bits (or a stored Unix mode) become a file's mode
// on POSIX, shared by the name-based operations and those inside an open
// folder.
#pragma once

#include <sys/stat.h>

#include <cstdint>

// The mode a file or folder described by st gets for the attribute value:
// attributes 0 only make it writable; a Unix mode is applied as stored; others
// give 0644 (0444 read-only) or 0755 for a folder. Folders always keep u+rwx;
// the umask applies unless the process runs as root, as tar does.
mode_t ModeForAttributes(const struct stat& st, uint32_t attributes);

// Attribute bits of what st describes (folder, archive, read-only).
uint32_t AttributesOfStat(const struct stat& st);
