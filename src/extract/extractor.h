// Extractor: walks the blocks of each archive named in the options and turns
// the entries into files and folders below the destination.
//
// One entry goes through four steps: its names (made safe, the Unicode name
// preferred), its output (created, or the reason there is none), its data
// (through the packed-data stream and the run's one LZ decoder, whose window
// carries solid state from entry to entry) and its finish (CRC, times,
// attributes).
#pragma once

#include <cstdint>

#include "archive/packed_stream.h"
#include "decode/lz_decoder.h"
#include "fs/output_folders.h"
#include "platform/base.h"
#include "platform/disk_file.h"
#include "ui/prompts.h"

class ArchiveReader;
enum class BlockRead;
struct EntryBlock;
struct ExtractOptions;

class Extractor {
 public:
  Extractor();
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Extracts every archive named in the options. The outcome is the exit code
  // and the log.
  void Run(ExtractOptions& options);
  // 0, or the 1-based position of the first mask that selects the entry.
  static int IsSelected(ExtractOptions& options, const EntryBlock& entry, bool* exact);

  uint32_t extractedCount = 0;
  uint32_t extractedFiles = 0;  // files (not folders) written, or checked by a test
  int64_t extractedBytes = 0;   // their sizes

 private:
  // The names of the entry being extracted.
  struct EntryNames {
    char work[kNarrowMax];      // the safe relative name, shown in the log
    char16 workWide[kWideMax];  // its Unicode form, when the entry has one
    bool unicode;
    bool fromWide;  // work is the Unicode name converted, nothing lost
  };
  // What happens to the entry's data.
  struct EntryPlan {
    bool extract = false;   // its data is decoded
    bool discard = false;   // decoded only to keep a solid stream going
    bool noWrite = false;   // decoded and checked, not written
    bool testOnly = false;
  };

  void ExtractArchive(ExtractOptions& options, const char* name, const char16* wideName);
  // Each returns false when the walk of the archive stops.
  bool ProcessBlock(ExtractOptions& options, ArchiveReader& archive, BlockRead read);
  bool ProcessOtherBlock(ExtractOptions& options, ArchiveReader& archive);
  bool ProcessEntry(ExtractOptions& options, ArchiveReader& archive);
  bool NextVolume(ArchiveReader& archive);
  void MakeNames(EntryBlock& entry, EntryNames* names);
  // False when the output names cannot hold the destination and the whole name.
  bool MakeOutputNames(ExtractOptions& options, const EntryNames& names);
  // Creates the output file; clears plan.extract when there is none.
  void OpenOutput(ExtractOptions& options, const EntryBlock& entry, DiskFile* output, EntryPlan* plan);
  void DecodeEntry(ArchiveReader& archive, const EntryBlock& entry, DiskFile* output, const EntryPlan& plan);
  void FinishEntry(ExtractOptions& options, const EntryBlock& entry, const EntryNames& names,
                   DiskFile* output, const EntryPlan& plan);

  PackedStream stream_;
  // The decoder for the whole run, with its window, reading and writing through
  // the stream.
  LzDecoder decoder_;
  char password_[kPasswordSize];
  bool outputCreated_ = false;
  bool avSeen_ = false;
  // The way from the destination to the outputs, and where the current one is.
  OutputFolders folders_;
  OutputPlace outputPlace_;
  char outputName_[kNarrowMax];
  char16 outputWideName_[kWideMax];
};
