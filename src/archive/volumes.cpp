// Volume switching. Only single-file archives are read so far: the next volume
// is always absent.
#include "archive/volumes.h"

#include "archive/archive_reader.h"
#include "ui/log.h"
#include "ui/texts.h"

bool SwitchVolume(ArchiveReader& archive, PackedStream* stream) {
  (void)archive;
  (void)stream;
  ReportMessage("%s", LoadText(kTextVolumeAbsent));
  return false;
}
