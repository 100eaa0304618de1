// Volume switching. The data of an entry or a service block may run from one
// volume into the next, and an archive may go on after an end block; in both
// cases the reader closes the current file, opens the next volume by name and
// reads the block that continues the data, and the packed-data stream carries
// on with the entry's CRC and decryption state as they were.
#include "archive/volumes.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "fs/paths.h"
#include "platform/crc32.h"
#include "platform/error.h"
#include "ui/log.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Inserts c at position pos of the text in name, when there is room.
void InsertChar(char* name, int size, int pos, char c) {
  int length = int(strlen(name));
  if (length + 2 > size) return;
  memmove(name + pos + 1, name + pos, size_t(length - pos + 1));
  name[pos] = c;
}

void BumpOldStyle(char* name, int size, char* dot) {
  char* e = dot + 1;
  if (IsDigit(e[1]) && IsDigit(e[2])) {
    for (int i = 2; i >= 1; --i) {
      if (++e[i] <= '9') return;
      e[i] = '0';
    }
    e[0] = e[0] == '9' ? 'A' : char(e[0] + 1);
    return;
  }
  int at = int(e - name) + 1;  // the second character of the extension
  if (at + 3 > size) return;
  memcpy(name + at, "00", 3);
}

void BumpPartNumber(char* name, int size) {
  // Only the name part counts: digits in a folder name are not a volume number.
  const int start = int(NamePart(name) - name);
  int p = int(strlen(name)) - 1;
  while (p >= start && !IsDigit(name[p])) --p;
  if (p < start) {
    // No number at all: the old style is the only sensible continuation.
    BumpOldStyle(name, size, const_cast<char*>(ExtensionPos(name)));
    return;
  }
  int q = p;
  while (q >= start && IsDigit(name[q])) --q;
  // A number in front of the last one, inside the same name (data.part1of3.zub),
  // is the volume number.
  for (; q > start && name[q] != '.'; --q) {
    if (IsDigit(name[q])) {
      const char* firstDot = strchr(name + start, '.');
      if (firstDot != nullptr && firstDot < name + q) p = q;
      break;
    }
  }
  for (int i = p;; --i) {
    if (++name[i] <= '9') return;
    name[i] = '0';
    if (i == start || !IsDigit(name[i - 1])) {
      InsertChar(name, size, i, '1');
      return;
    }
  }
}

}  // namespace

void BumpVolumeName(char* name, int size, bool oldStyle) {
  char* dot = const_cast<char*>(ExtensionPos(name));
  if (dot == nullptr) {
    AppendText(name, ".zub", size);
    dot = const_cast<char*>(ExtensionPos(name));
    if (dot == nullptr) return;  // no room
  }
  if (dot[1] == 0 || NamesEqual(dot + 1, "exe") == 0 || NamesEqual(dot + 1, "sfx") == 0 ||
      NamesEqual(dot + 1, "run") == 0) {
    dot[1] = 0;
    AppendText(name, "zub", size);
  }
  if (oldStyle) BumpOldStyle(name, size, dot);
  else BumpPartNumber(name, size);
}

bool SwitchVolume(ArchiveReader& archive, const uint32_t* packedCrc, VolumePart* part) {
  const uint8_t kind = archive.currentKind;
  EntryBlock& record = kind == kServiceKind ? archive.service : archive.entry;
  const bool splitData = (kind == kEntryKind || kind == kServiceKind) && (record.flags & kEntryToNext);

  if (packedCrc != nullptr && splitData && record.minVersion >= 20 && record.dataCrc != 0xFFFFFFFF &&
      record.dataCrc != ~*packedCrc)
    ReportMessage(LoadText(kTextPackedCrcFailed), record.name);

  DiskFile& file = archive.file;
  int64_t position = file.Tell();
  char previousName[kNarrowMax];
  char16 previousWide[kWideMax];
  CopyText(previousName, file.Name(), kNarrowMax);
  CopyWide(previousWide, file.WideName(), kWideMax);
  file.Close();

  char nextName[kNarrowMax];
  CopyText(nextName, previousName, kNarrowMax);
  BumpVolumeName(nextName, kNarrowMax, !archive.newNumbering);
  bool opened = file.Open(nextName, nullptr);
  for (bool first = true; !opened; first = false) {
    if (first && archive.newNumbering) {
      char oldStyleName[kNarrowMax];
      CopyText(oldStyleName, previousName, kNarrowMax);
      BumpVolumeName(oldStyleName, kNarrowMax, true);
      if (file.Open(oldStyleName, nullptr)) {
        opened = true;
        break;
      }
    }
    if (!AskNextVolume(nextName, kNarrowMax)) break;
    opened = file.Open(nextName, nullptr);
  }
  if (!opened) {
    ReportMessage(LoadText(kTextVolumeAbsent));
    if (file.Open(previousName, previousWide)) file.Seek(kSeekBegin, position);
    return false;
  }

  archive.LocateOrStop(true);
  char line[kNarrowMax];
  FormatTemplate(line, sizeof line, LoadText(kTextExtractingFrom), NamePart(file.Name()));
  WriteMessageLine(line);

  BlockRead read = splitData ? archive.FindBlock(kind) : archive.ReadBlock();
  if (splitData && read != BlockRead::Ok) return false;  // the next volume does not continue the data
  if (read == BlockRead::Ok && archive.currentKind == kEntryKind) {
    archive.NormaliseAttributes();
    file.Seek(kSeekBegin, archive.DataStart(archive.entry));
  } else if (read == BlockRead::Ok && archive.currentKind == kServiceKind) {
    file.Seek(kSeekBegin, archive.DataStart(archive.service));
  }
  if (part != nullptr) {
    part->continuesInNext = kind != kEndKind && (record.flags & kEntryToNext) != 0;
    part->packedSize = kind != kEndKind ? record.packedSize : 0;
  }
  return true;
}
