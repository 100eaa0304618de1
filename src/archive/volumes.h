// Multi-volume archives: the name of the next volume and the move to it.
#pragma once

class ArchiveReader;
class PackedStream;

// Rewrites name (a buffer of size bytes) into the name of the next volume: with
// oldStyle the number is in the extension (a.zub, a.z00, a.z01 ...), otherwise
// it is the part number in the name (a.part1.zub, a.part2.zub ...). A first
// volume named .exe, .sfx or .run (an installer) continues in a .zub name.
void BumpVolumeName(char* name, int size, bool oldStyle);

// Opens the next volume in place of the current one (asking for it when it
// cannot be found) and reads the block that continues the current one; with a
// stream, loads the next part of the entry's data into it. false: the volume is
// absent (reported) and the reader is back on the previous volume where it was,
// or the next volume does not continue the data.
bool SwitchVolume(ArchiveReader& archive, PackedStream* stream);
