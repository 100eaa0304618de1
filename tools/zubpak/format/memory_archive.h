// Entries and whole archives in memory: a stored file, folder or service block
// with its sizes and CRC filled in, and an archive laid out from such entries.
// zubpak builds its comment block with them; tests and benchmarks build the
// archives they read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zubpak/format/raw_header_writer.h"

// An archive in memory, for tests: the marker, the main header, each entry's
// header followed by its packed bytes, and an end block. Headers are written as
// given (packedSize is not taken from `packed`).
struct MemoryEntry {
  EntryHeaderSpec header;
  std::vector<uint8_t> packed;
};
std::vector<uint8_t> BuildArchive(const MainHeaderSpec& main, const std::vector<MemoryEntry>& entries,
                                  bool withEndBlock = true);

constexpr uint32_t kDefaultDosTime = 0x5A2E6B35;  // 2025-01-14 13:25:42
constexpr uint32_t kUnixFileMode = 0x81A4;        // regular file, rw-r--r--
constexpr uint32_t kUnixFolderMode = 0x41ED;      // folder, rwxr-xr-x

// A stored file entry (host 3, mode rw-r--r--, version 20, method 0x30) with
// its sizes and data CRC filled in. The name goes through NameFieldForPath; a
// name that is not valid UTF-8 is stored narrow as given.
MemoryEntry StoredEntry(const std::string& utf8Name, const std::vector<uint8_t>& data,
                        uint32_t dosTime = kDefaultDosTime);
// A folder entry (flags 0x00E0, host 3, mode rwxr-xr-x, no data).
MemoryEntry FolderEntry(const std::string& utf8Name, uint32_t dosTime = kDefaultDosTime);
// A stored service block ("CMT", "ACL", "STM", "AV" ...) carrying `data`.
MemoryEntry StoredServiceBlock(const std::string& name, const std::vector<uint8_t>& data,
                               uint32_t attributes = 0);
