// Splitting a finished archive into volumes. The archive is first written whole;
// the blocks it holds (header specs and where their packed data lies) are then
// laid out again over volume files of at most a given size: an entry whose data
// does not fit continues in the next volume under a continuation header, each
// part but the last carrying the CRC-32 of its own packed bytes, and every
// volume but the last ends with an end block that points to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zubpak/format/raw_header_writer.h"

struct ArchiveBlock {
  EntryHeaderSpec spec;     // as written in the whole archive
  uint64_t dataOffset = 0;  // where its packed data lies in the whole archive
  uint64_t dataSize = 0;
  bool unitAligned = false; // encrypted data: parts split at 16-byte units
};

struct VolumeLayout {
  std::string firstName;       // the name of the first volume
  bool partNames = true;       // a.part1.zub, a.part2.zub; else a.zub, a.z00, a.z01
  uint64_t volumeSize = 0;     // each volume file at most this many bytes
  std::vector<uint8_t> prefix; // the module, in front of the first volume
  MainHeaderSpec main;
  // Turns a header into the bytes written (encrypted headers); identity otherwise.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> seal;
  bool executableFirst = false;  // the first volume is an installer
};

// The name of the first volume for a requested archive name: with part names,
// ".part1" goes before the extension unless the name already has a part number.
std::string FirstVolumeName(const std::string& archive, bool partNames);
// The name that follows name in the given style.
std::string NextVolumeName(const std::string& name, bool partNames);

// Writes the volumes from the whole archive in file `whole`. Returns the exit
// code; names receives the volume names written.
int WriteVolumes(const std::string& whole, const std::vector<ArchiveBlock>& blocks, const VolumeLayout& layout,
                 std::vector<std::string>* names);
