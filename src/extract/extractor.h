// Extractor: walks the blocks of each archive named in the options and turns
// the entries into files and folders below the destination.
#pragma once

#include <cstdint>

#include "extract/packed_stream.h"
#include "platform/base.h"

class ArchiveReader;
class DecodeStream;
class LzDecoder;
struct EntryBlock;
struct ExtractOptions;

class Extractor : public PackedStream {
 public:
  Extractor();
  ~Extractor() override;

  // Extracts every archive named in the options. The outcome is the exit code
  // and the log.
  void Run(ExtractOptions& options);
  // 0, or the 1-based position of the first mask that selects the entry.
  static int IsSelected(ExtractOptions& options, const EntryBlock& entry, bool* exact);

  uint32_t extractedCount = 0;

 private:
  bool ExtractArchive(ExtractOptions& options, const char* name, const char16* wideName);
  bool ProcessBlock(ExtractOptions& options, ArchiveReader& archive, int n);

  char archiveName_[kNarrowMax];
  char16 archiveWideName_[kWideMax];
  char password_[128];
  bool outputCreated_ = false;
  bool avSeen_ = false;
  char outputName_[kNarrowMax];
  char16 outputWideName_[kWideMax];
  // The decoder for the whole run, with its window, reading and writing through
  // this stream.
  DecodeStream* decodePort_;
  LzDecoder* decoder_;
};
