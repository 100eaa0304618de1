// The extraction walk: the blocks of each archive and its volumes, and the four
// steps of an entry.
#include "extract/extractor.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "extract/service_restore.h"
#include "crypto/key_derivation.h"
#include "extract/extract_options.h"
#include "extract/output_file.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "fs/windows_names.h"
#include "fs/wildcards.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error.h"
#include "ui/log.h"
#include "ui/prompts.h"
#include "ui/texts.h"

Extractor::Extractor() : decoder_(&stream_) {
  decoder_.SetWindow();
  memset(password_, 0, sizeof password_);
  outputName_[0] = 0;
  outputWideName_[0] = 0;
}

Extractor::~Extractor() {
  SecureWipe(password_, sizeof password_);
  WipeKeyCache();  // the end of the run's use of derived keys
}

void Extractor::Run(ExtractOptions& options) {
  options.archiveNames.Rewind();
  folders_.SetDestination(options.destPrefix, options.destPrefixWide);
  const char* name;
  const char16* wide;
  while (options.archiveNames.GetNext(&name, &wide)) ExtractArchive(options, name, wide);
  folders_.Release();  // the folders are free for what runs after the extraction
  if (extractedCount == 0) SetExitCode(Warning);
}

void Extractor::ExtractArchive(ExtractOptions& options, const char* name, const char16* wide) {
  char archiveName[kNarrowMax];
  char16 archiveWideName[kWideMax];
  CopyText(archiveName, name, kNarrowMax);
  CopyWide(archiveWideName, wide != nullptr ? wide : u"", kWideMax);
  ArchiveReader archive(options.passwords);
  if (!archive.file.OpenOrReport(archiveName, archiveWideName)) {
    SetExitCode(OpenError);
    return;
  }
  if (!archive.Locate(true)) {
    if (HasExtension(archiveName, "zub")) SetExitCode(Warning);
    return;
  }
  if (!archive.file.IsOpen()) return;
  stream_.archiveLength = archive.file.FileLength();
  if (options.passwords != nullptr && options.passwords->Known()[0] != 0)
    CopyText(password_, options.passwords->Known(), sizeof password_);
  stream_.continuedInNext = false;
  outputCreated_ = false;
  avSeen_ = false;
  while (ProcessBlock(options, archive, archive.ReadBlock())) {
  }
}

int Extractor::IsSelected(ExtractOptions& options, const EntryBlock& entry, bool* exact) {
  *exact = false;
  if (strlen(entry.name) >= size_t(kNarrowMax) || WideLength(entry.wideName) >= kWideMax) return 0;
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

bool Extractor::NextVolume(ArchiveReader& archive) {
  if (!SwitchVolume(archive, nullptr, nullptr)) {
    SetExitCode(Warning);
    return false;
  }
  avSeen_ = false;
  return true;
}

bool Extractor::ProcessBlock(ExtractOptions& options, ArchiveReader& archive, BlockRead read) {
  // No further block, but the last entry's data goes on in the next volume:
  // its first block continues the walk.
  if (read != BlockRead::Ok && (!stream_.continuedInNext || !NextVolume(archive))) return false;
  if (archive.currentKind == kEntryKind) return ProcessEntry(options, archive);
  return ProcessOtherBlock(options, archive);
}

bool Extractor::ProcessOtherBlock(ExtractOptions& options, ArchiveReader& archive) {
  const uint8_t kind = archive.currentKind;
  if (kind == kOldAvKind || kind == kOldSignKind) avSeen_ = true;
  if (kind == kServiceKind) {
    if (strcmp(archive.service.name, "AV") == 0) avSeen_ = true;
    if (outputCreated_)
      RestoreServiceData(options, archive, outputName_, outputWideName_[0] != 0 ? outputWideName_ : nullptr);
  }
  if (kind != kEndKind) {
    archive.SeekNextBlock();
    return true;
  }
  if (!(archive.endBlock.flags & kEndNextVolume) || !NextVolume(archive)) return false;
  archive.file.Seek(kSeekBegin, archive.blockStart);
  return true;
}

bool Extractor::ProcessEntry(ExtractOptions& options, ArchiveReader& archive) {
  EntryBlock& entry = archive.entry;
  outputCreated_ = false;
  if (avSeen_) return false;
  EntryNames names;
  MakeNames(entry, &names);

  bool exact;
  bool selected = IsSelected(options, entry, &exact) != 0;
  if (archive.IsVolumeLabel()) return true;
  if (entry.flags & kEntryVersion) selected = false;

  archive.NormaliseAttributes();
  stream_.continuedInNext = (entry.flags & kEntryToNext) != 0;
  stream_.stopped = false;
  archive.file.Seek(kSeekBegin, archive.DataStart(entry));

  EntryPlan plan;
  plan.testOnly = options.command == 'T';
  if (!selected) {
    if (!archive.solid) {
      archive.SeekNextBlock();
      return true;
    }
    plan.discard = true;  // decoded all the same: later entries of a solid stream need its window
  }
  if (!FileNotice(names.work, plan.discard)) return false;

  if ((entry.flags & kEntryEncrypted) && password_[0] == 0 &&
      (options.passwords == nullptr ||
       !options.passwords->Get(kEntryPassword, names.work, password_, sizeof password_))) {
    LogError(LoadText(kTextWrongPassword), names.work);
    return false;
  }

  // A name cut to its buffer, or one that does not fit after the destination,
  // is never used in a shorter form: the entry is an error of its own.
  const bool named = MakeOutputNames(options, names) && !entry.nameCut;
  plan.extract = !plan.discard && (entry.flags & kEntryFromPrevious) == 0;
  bool versionKnown = entry.minVersion == 29 || entry.minVersion == 36 || entry.method == kMethodStored;
  if (!versionKnown) {
    ReportMessage(LoadText(kTextUnknownMethod), names.work);
    plan.extract = false;
    SetExitCode(Warning);
  }

  if (entry.IsDirectory()) {
    if (!plan.extract || plan.discard || plan.testOnly) return true;
    // Nothing left of the name: it names the destination itself, which is
    // there already and keeps its own attributes.
    if (names.work[0] == 0) return true;
    if (!named) {
      ReportMessage(LoadText(kTextCannotCreateFolder), names.work);
      SetExitCode(CreateError);
      return true;
    }
    ++extractedCount;
    if (MakeFolderEntry(options, folders_, outputName_, outputWideName_, entry.attributes, entry.unpackedSize,
                        entry.dosTime, entry.modified))
      outputCreated_ = true;
    return true;
  }

  // An output still open when this returns failed its check: destroying it
  // removes it.
  DiskFile output;
  if (plan.extract && !plan.testOnly) {
    if (named && names.work[0] != 0) {
      OpenOutput(options, entry, &output, &plan);
    } else {
      // No file can be made under this name (the destination itself, or a
      // name too long): the entry fails, the walk goes on.
      ReportCreateError(names.work[0] != 0 ? names.work : entry.name);
      SetExitCode(CreateError);
      plan.extract = false;
    }
  }
  if (plan.testOnly && plan.extract) plan.noWrite = true;
  if (!plan.extract && archive.solid) plan.discard = plan.noWrite = plan.extract = true;

  if (plan.extract) {
    if (!plan.discard) {
      if (!plan.testOnly && output.IsDevice()) ReportWriteError(outputName_);
      ++extractedCount;
      ++extractedFiles;
      extractedBytes += int64_t(entry.unpackedSize);
    }
    DecodeEntry(archive, entry, &output, plan);
    FinishEntry(options, entry, names, &output, plan);
  }
  if (stream_.stopped || !archive.file.IsOpen()) return false;
  if (!plan.extract) {
    if (!archive.solid) {
      archive.SeekNextBlock();
      return true;
    }
    return plan.discard;
  }
  return true;
}

// The stored name from the OEM code page, the Unicode name preferred when it
// makes a valid name, and in every case only the part that stays below the
// destination.
void Extractor::MakeNames(EntryBlock& entry, EntryNames* names) {
  char stored[kNarrowMax];
  CopyText(stored, entry.name, kNarrowMax);
  OemToAnsi(entry.name, entry.name, kNarrowMax);
  // A name that grows in the conversion can reach the buffer's end: when it
  // did not come through whole, it is not used.
  if (strlen(entry.name) + 4 >= size_t(kNarrowMax)) {
    char back[kNarrowMax];
    AnsiToOem(entry.name, back, kNarrowMax);
    if (strcmp(back, stored) != 0) entry.nameCut = true;
  }
  CopyText(names->work, entry.name, kNarrowMax);
  names->workWide[0] = 0;
  names->unicode = (entry.flags & kEntryUnicodeName) != 0;
  names->fromWide = false;
  if (names->unicode) {
    SafeNamePart(entry.wideName, names->workWide, kWideMax);
    char converted[kNarrowMax];
    if (ToNarrow(names->workWide, converted, sizeof converted) && IsValidFileName(converted)) {
      CopyText(names->work, converted, kNarrowMax);
      names->fromWide = true;
    }
    // A Unicode name with nothing left below the destination would name the
    // destination itself: the narrow name is the entry's only name.
    if (names->workWide[0] == 0) names->unicode = false;
  }
  char safe[kNarrowMax];
  SafeNamePart(names->work, safe, sizeof safe);
  CopyText(names->work, safe, kNarrowMax);
#ifdef _WIN32
  // Devices, streams and names Windows would shorten to the parent folder.
  MakeWindowsSafeName(names->work, kNarrowMax);
  MakeWindowsSafeName(names->workWide, kWideMax);
#endif
}

bool Extractor::MakeOutputNames(ExtractOptions& options, const EntryNames& names) {
  bool fits = strlen(options.destPrefix) + strlen(names.work) < size_t(kNarrowMax);
  CopyText(outputName_, options.destPrefix, kNarrowMax);
  AppendText(outputName_, names.work, kNarrowMax);
  outputWideName_[0] = 0;
  if (!names.unicode) return fits;
  bool prefixed = true;
  if (options.destPrefixWide[0] != 0) CopyWide(outputWideName_, options.destPrefixWide, kWideMax);
  else prefixed = ToWide(options.destPrefix, outputWideName_, kWideMax);
  if (prefixed && WideLength(outputWideName_) + WideLength(names.workWide) < kWideMax) {
    AppendWide(outputWideName_, names.workWide, kWideMax);
    return fits;
  }
  // The Unicode form does not fit after the destination. When the working name
  // is that same name converted, the narrow form alone names the output; the
  // Unicode name is never used cut or without the destination before it.
  outputWideName_[0] = 0;
  return fits && names.fromWide;
}

void Extractor::OpenOutput(ExtractOptions& options, const EntryBlock& entry, DiskFile* output, EntryPlan* plan) {
  bool skipped = false;
  if (CreateOutput(options, folders_, &outputPlace_, output, outputName_, outputWideName_, entry.unpackedSize,
                   entry.dosTime, options.overwriteMode, &skipped))
    return;
  plan->extract = false;
  if (skipped) return;
  ReportCreateError(outputName_);
  SetExitCode(CreateError);
  if (IsValidFileName(outputName_)) return;
  // A name the system refuses: once more with the characters it cannot take replaced.
  SanitizeName(outputName_, true);
  outputWideName_[0] = 0;
  bool again;
  if (CreateOutput(options, folders_, &outputPlace_, output, outputName_, nullptr, entry.unpackedSize, entry.dosTime,
                   options.overwriteMode, &again))
    plan->extract = true;
  else
    ReportCreateError(outputName_);
}

void Extractor::DecodeEntry(ArchiveReader& archive, const EntryBlock& entry, DiskFile* output,
                            const EntryPlan& plan) {
  stream_.packedRead = 0;
  stream_.unpackedWritten = 0;
  stream_.unpackedCrc = 0xFFFFFFFF;
  stream_.packedCrc = 0xFFFFFFFF;
  bool encrypted = (entry.flags & kEntryEncrypted) != 0;
  stream_.SetKey(password_, encrypted ? entry.minVersion : 0, entry.minVersion >= 36,
                 (entry.flags & kEntrySalt) ? entry.salt : nullptr);
  stream_.remainingPacked = entry.packedSize;
  stream_.SetSource(&archive, output);
  stream_.noWrite = plan.noWrite;
  stream_.skipOutputCrc = plan.discard;
  // The whole size is reserved at once, unless the data cannot be that big
  // (a header that claims far more than its packed bytes can give).
  if (!plan.noWrite && !archive.brokenHeader && entry.packedSize > entry.unpackedSize / 2048 &&
      (entry.unpackedSize < 100000000 || archive.file.FileLength() > entry.packedSize))
    output->Reserve(entry.unpackedSize);
  if ((entry.flags & kEntryFromPrevious) == 0) {
    if (entry.method == kMethodStored) {
      stream_.CopyStored(entry.unpackedSize);
    } else {
      decoder_.unpackedSize = entry.unpackedSize;
      decoder_.Decode(entry.minVersion, (entry.flags & kEntrySolid) != 0);
    }
  }
  if (archive.file.IsOpen()) archive.SeekNextBlock();
}

void Extractor::FinishEntry(ExtractOptions& options, const EntryBlock& entry, const EntryNames& names,
                            DiskFile* output, const EntryPlan& plan) {
  bool good = true;
  if (!plan.discard) {
    good = ~stream_.unpackedCrc == entry.dataCrc;
    if (!good) {
      bool encrypted = (entry.flags & kEntryEncrypted) != 0;
      ReportMessage(LoadText(encrypted ? kTextCrcFailedEncrypted : kTextCrcFailed), names.work);
      SetExitCode(CrcError);
    }
  }
  if (plan.noWrite || !good) return;
  if (options.restoreModified)
    output->SetTimes(&entry.modified, options.restoreCreated ? &entry.created : nullptr,
                     options.restoreAccessed ? &entry.accessed : nullptr);
  output->Close();
  output->SetAttributesByName(entry.attributes);
  outputCreated_ = true;
}
