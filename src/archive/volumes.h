// Multi-volume archives: moving from one volume file to the next.
#pragma once

class ArchiveReader;
class PackedStream;

// Opens the next volume in place of the current one and reads its first entry
// header; with a stream, loads the next part of the entry's data into it.
bool SwitchVolume(ArchiveReader& archive, PackedStream* stream);
