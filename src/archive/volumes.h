// Multi-volume archives: the name of the next volume and the move to it.
#pragma once

#include <cstdint>

class ArchiveReader;

// The part of the data that continues in the volume just opened.
struct VolumePart {
  bool continuesInNext = false;  // and goes on in the volume after it
  int64_t packedSize = 0;        // its packed bytes in this volume
};

// Rewrites name (a buffer of size bytes) into the name of the next volume: with
// oldStyle the number is in the extension (a.zub, a.z00, a.z01 ...), otherwise
// it is the part number in the name (a.part1.zub, a.part2.zub ...). A first
// volume named .exe, .sfx or .run (an installer) continues in a .zub name.
void BumpVolumeName(char* name, int size, bool oldStyle);

// Opens the next volume in place of the current one (asking for it when it
// cannot be found) and reads the block that continues the current one, leaving
// the position at its data. packedCrc (null when no data is being read) is the
// CRC register of the part just read, checked against the header of a split
// entry; part (may be null) gets what continues. false: the volume is absent
// (reported) and the reader is back on the previous volume where it was, or the
// next volume does not continue the data.
bool SwitchVolume(ArchiveReader& archive, const uint32_t* packedCrc, VolumePart* part);
