// The extraction walk: names made safe, selection, output creation, data
// through the packed-data stream, CRC check, then time and attributes.
#include "extract/extractor.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "extract/service_restore.h"
#include "crypto/key_derivation.h"
#include "extract/extract_options.h"
#include "decode/lz_decoder.h"
#include "extract/output_file.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "fs/wildcards.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error.h"
#include "ui/log.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace {

void Wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// The decoder's view of the extractor's packed-data stream.

}  // namespace

Extractor::Extractor() {
  decodePort_ = new PackedStreamPort(this);
  decoder_ = new LzDecoder(decodePort_);
  decoder_->SetWindow();
  archiveName_[0] = 0;
  archiveWideName_[0] = 0;
  memset(password_, 0, sizeof password_);
  outputName_[0] = 0;
  outputWideName_[0] = 0;
}

Extractor::~Extractor() {
  delete decoder_;
  delete static_cast<PackedStreamPort*>(decodePort_);
  Wipe(password_, sizeof password_);
  WipeKeyCache();  // the end of the run's use of derived keys
}

void Extractor::Run(ExtractOptions& options) {
  options.archiveNames.Rewind();
  const char* name;
  const char16* wide;
  while (options.archiveNames.GetNext(&name, &wide)) {
    while (ExtractArchive(options, name, wide)) {
    }
  }
  if (extractedCount == 0) SetExitCode(Warning);
}

bool Extractor::ExtractArchive(ExtractOptions& options, const char* name, const char16* wide) {
  CopyText(archiveName_, name, kNarrowMax);
  CopyWide(archiveWideName_, wide != nullptr ? wide : u"", kWideMax);
  ArchiveReader archive(&options);
  if (!archive.OpenOrReport(archiveName_, archiveWideName_)) {
    SetExitCode(OpenError);
    return false;
  }
  if (!archive.Locate(true)) {
    if (HasExtension(archiveName_, "zub")) SetExitCode(Warning);
    return false;
  }
  if (!archive.IsOpen()) return false;
  archiveLength = archive.FileLength();
  if (options.password[0] != 0) CopyText(password_, options.password, sizeof password_);
  continuedInNext = false;
  outputCreated_ = false;
  avSeen_ = false;
  for (;;) {
    int n = archive.ReadBlock();
    if (!ProcessBlock(options, archive, n)) break;
  }
  return false;
}

int Extractor::IsSelected(ExtractOptions& options, const EntryBlock& entry, bool* exact) {
  *exact = false;
  if (strlen(entry.name) > 1023 * 3 || WideLength(entry.wideName) >= kWideMax) return 0;
  options.fileMasks.Rewind();
  const char* mask;
  const char16* twin;
  for (int position = 1; options.fileMasks.GetNext(&mask, &twin); ++position) {
    if (MatchMask(mask, entry.name)) {
      *exact = NamesEqual(mask, entry.name) == 0;
      return position;
    }
  }
  return 0;
}

bool Extractor::ProcessBlock(ExtractOptions& options, ArchiveReader& archive, int n) {
  if (n <= 0) {
    if (!continuedInNext) return false;
    if (!SwitchVolume(archive, nullptr)) {
      SetExitCode(Warning);
      return false;
    }
    avSeen_ = false;
  }
  if (archive.currentKind != kEntryKind) {
    if (archive.currentKind == kOldAvKind || archive.currentKind == kOldSignKind) avSeen_ = true;
    if (archive.currentKind == kServiceKind) {
      if (strcmp(archive.service.name, "AV") == 0) avSeen_ = true;
      if (outputCreated_)
        RestoreServiceData(options, archive, outputName_, outputWideName_[0] != 0 ? outputWideName_ : nullptr);
    }
    if (archive.currentKind != kEndKind) {
      archive.SeekNextBlock();
      return true;
    }
    if (archive.endBlock.flags & kEndNextVolume) {
      if (!SwitchVolume(archive, nullptr)) {
        SetExitCode(Warning);
        return false;
      }
      avSeen_ = false;
      archive.Seek(kSeekBegin, archive.blockStart);
      return true;
    }
    return false;
  }

  EntryBlock& entry = archive.entry;
  outputCreated_ = false;
  if (avSeen_) return false;

  // Names: the stored name from the OEM code page, the Unicode name preferred when
  // it makes a valid name, and in every case only the part that stays below the
  // destination.
  OemToAnsi(entry.name, entry.name, kNarrowMax);
  char workName[kNarrowMax];
  char16 workWide[kWideMax];
  CopyText(workName, entry.name, kNarrowMax);
  workWide[0] = 0;
  bool unicode = (entry.flags & kEntryUnicodeName) != 0;
  if (unicode) {
    SafeNamePart(entry.wideName, workWide, kWideMax);
    char converted[kNarrowMax];
    if (ToNarrow(workWide, converted, sizeof converted) && IsValidFileName(converted))
      CopyText(workName, converted, kNarrowMax);
  }
  {
    char safe[kNarrowMax];
    SafeNamePart(workName, safe, sizeof safe);
    CopyText(workName, safe, kNarrowMax);
  }

  bool exact;
  bool selected = IsSelected(options, entry, &exact) != 0;
  if (archive.IsVolumeLabel()) return true;
  if (entry.flags & kEntryVersion) selected = false;

  archive.NormaliseAttributes();
  continuedInNext = (entry.flags & kEntryToNext) != 0;
  stopped = false;
  archive.Seek(kSeekBegin, archive.nextBlock - entry.packedSize);

  bool extract = false, discard = false, noWriteEntry = false;
  bool testOnly = options.command == 'T';
  if (selected) {
    extract = true;
  } else {
    discard = archive.solid;
    if (!archive.solid) {
      archive.SeekNextBlock();
      return true;
    }
  }

  if (!FileNotice(workName, discard)) return false;

  if ((entry.flags & kEntryEncrypted) && password_[0] == 0) {
    if (!AskPassword(1, workName, password_, sizeof password_)) {
      LogError(LoadText(kTextWrongPassword), workName);
      return false;
    }
  }

  CopyText(outputName_, options.destPrefix, kNarrowMax);
  AppendText(outputName_, workName, kNarrowMax);
  outputWideName_[0] = 0;
  if (unicode) {
    if (options.destPrefixWide[0] != 0) CopyWide(outputWideName_, options.destPrefixWide, kWideMax);
    else if (!ToWide(options.destPrefix, outputWideName_, kWideMax)) outputWideName_[0] = 0;
    AppendWide(outputWideName_, workWide, kWideMax);
  }

  extract = !discard && (entry.flags & kEntryFromPrevious) == 0;
  bool versionKnown = entry.minVersion == 29 || entry.minVersion == 36 || entry.method == kMethodStored;
  if (!versionKnown) {
    ReportMessage(LoadText(kTextUnknownMethod), workName);
    extract = false;
    SetExitCode(Warning);
  }

  DiskFile output;
  if (entry.IsDirectory()) {
    if (!extract || discard || testOnly) return true;
    ++extractedCount;
    if (MakeFolderEntry(options, outputName_, outputWideName_, entry.attributes, entry.unpackedSize,
                        entry.dosTime, entry.modified))
      outputCreated_ = true;
    return true;
  }

  if (extract && !testOnly) {
    bool skipped = false;
    if (!CreateOutput(options, &output, outputName_, outputWideName_, entry.unpackedSize,
                      entry.dosTime, options.overwriteMode, &skipped)) {
      extract = false;
      if (!skipped) {
        ReportCreateError(outputName_);
        SetExitCode(CreateError);
        if (!IsValidFileName(outputName_)) {
          SanitizeName(outputName_, true);
          MakeFolderChain(outputName_, nullptr, true);
          outputWideName_[0] = 0;
          bool again;
          if (CreateOutput(options, &output, outputName_, nullptr, entry.unpackedSize,
                           entry.dosTime, options.overwriteMode, &again))
            extract = true;
          else
            ReportCreateError(outputName_);
        }
      }
    }
  }
  if (testOnly && extract) noWriteEntry = true;
  if (!extract && archive.solid) discard = noWriteEntry = extract = true;

  if (extract) {
    if (!discard && !testOnly) {
      if (output.IsDevice()) ReportWriteError(outputName_);
      ++extractedCount;
    } else if (testOnly && !discard) {
      ++extractedCount;
    }
    packedRead = 0;
    unpackedWritten = 0;
    unpackedCrc = 0xFFFFFFFF;
    packedCrc = 0xFFFFFFFF;
    bool encrypted = (entry.flags & kEntryEncrypted) != 0;
    SetKey(password_, encrypted ? entry.minVersion : 0, entry.minVersion >= 36,
           (entry.flags & kEntrySalt) ? entry.salt : nullptr);
    remainingPacked = entry.packedSize;
    SetSource(&archive, &output);
    noWrite = noWriteEntry;
    skipOutputCrc = discard;
    if (!noWrite && !archive.brokenHeader && entry.packedSize > entry.unpackedSize / 2048 &&
        (entry.unpackedSize < 100000000 || archive.FileLength() > entry.packedSize))
      output.SetLength(entry.unpackedSize);
    if ((entry.flags & kEntryFromPrevious) == 0) {
      if (entry.method == kMethodStored) {
        CopyStored(entry.unpackedSize);
      } else {
        decoder_->unpackedSize = entry.unpackedSize;
        decoder_->Decode(entry.minVersion, (entry.flags & kEntrySolid) != 0);
      }
    }
    if (archive.IsOpen()) archive.SeekNextBlock();
    bool good = true;
    if (!discard) {
      good = ~unpackedCrc == entry.dataCrc;
      if (!good) {
        ReportMessage(LoadText(encrypted ? kTextCrcFailedEncrypted : kTextCrcFailed), workName);
        SetExitCode(CrcError);
      }
    }
    if (!noWrite && good) {
      if (options.restoreModified)
        output.SetTimes(&entry.modified, options.restoreCreated ? &entry.created : nullptr,
                        options.restoreAccessed ? &entry.accessed : nullptr);
      output.Close();
      output.SetAttributesByName(entry.attributes);
      outputCreated_ = true;
    }
  }
  // An output still open here failed its check: destroying it removes it.
  if (stopped || !archive.IsOpen()) return false;
  if (!extract) {
    if (!archive.solid) {
      archive.SeekNextBlock();
      return true;
    }
    return discard;
  }
  return true;
}
