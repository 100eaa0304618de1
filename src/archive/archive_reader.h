// ArchiveReader: finds a Zub archive inside a file (the module's own executable,
// a plain archive, or a further volume), reads and checks every block header,
// and keeps the positions that let callers walk the blocks one by one.
#pragma once

#include <cstdint>

#include "archive/blocks.h"
#include "crypto/aes.h"
#include "platform/disk_file.h"

struct ExtractOptions;

// The archive begins within this many bytes of its file.
constexpr int kSearchBufferSize = 0x80000;
constexpr int kSearchReadSize = kSearchBufferSize - 16;

class ArchiveReader : public DiskFile {
 public:
  // options: where the password for encrypted headers lives; null gives defaults.
  explicit ArchiveReader(ExtractOptions* options = nullptr);
  ~ArchiveReader() override;

  // Opens the file and finds the archive; reports "unknown format or damaged" and
  // closes the file when there is none.
  bool OpenArchive(const char* name, const char16* wideName);
  // Locate that ends the run (exit code 2) when no archive is found.
  void LocateOrStop(bool tolerant);
  // The signature search, the main block and the comment pre-scan. Afterwards the
  // position is the first block after the main block.
  bool Locate(bool tolerant);
  // Reads the block at the current position; the count of header bytes read, 0
  // at the end of the blocks or on a failure.
  int ReadBlock();
  void SeekNextBlock() { Seek(kSeekBegin, nextBlock); }
  int FindBlock(uint8_t kind);
  int FindServiceBlock(const char* name);
  bool IsVolumeLabel() const;
  // Host systems 3 and above: folder or plain file attributes (on POSIX the
  // Unix permission bits are kept).
  void NormaliseAttributes();

  ExtractOptions* options;
  MainBlock mainBlock;
  EntryBlock entry;
  EndBlock endBlock;
  ServiceBlock service;
  uint32_t signatureOffset = 0;
  int64_t blockStart = 0;
  int64_t nextBlock = 0;
  uint8_t currentKind = 0;
  bool solid = false;
  bool hasComment = false;
  bool headersEncrypted = false;
  bool newNumbering = false;
  bool brokenHeader = false;
  uint16_t lastHeaderCrc = 0;
  uint8_t headerSalt[8] = {};
  AesDecryptor headerDecryptor;  // keyed anew for every encrypted header

 private:
  class HeaderBuffer;
  void ParseEntry(HeaderBuffer& h, EntryBlock& record);
  bool IsZeroTailEnd(const BlockHeader& prefix);
  void ReportCorrupt(const char* name);
  ExtractOptions* defaultOptions_ = nullptr;
};

// True when the 7 bytes are the archive marker. The marker is never held in one
// piece by the module, which would otherwise find itself.
bool IsArchiveMarker(const uint8_t* p);
