// ArchiveReader: finds a Zub archive inside a file (the module's own executable,
// a plain archive, or a further volume), reads and checks every block header,
// and keeps the positions that let callers walk the blocks one by one.
#pragma once

#include <cstdint>

#include "archive/blocks.h"
#include "crypto/aes.h"
#include "platform/disk_file.h"

class PasswordHolder;

// The archive begins within this many bytes of its file.
constexpr int kSearchBufferSize = 0x80000;
constexpr int kSearchReadSize = kSearchBufferSize - 16;
// The marker is 7 bytes. The search reads kSearchReadSize bytes after the first
// 7 and finds a marker that lies wholly inside them, so the archive may start
// at most this many bytes into its file: an installer's module, with its
// message catalogue, may be at most this large.
constexpr int kMarkerBytes = 7;
constexpr int kMaxArchiveOffset = kMarkerBytes + kSearchReadSize - kMarkerBytes;
static_assert(kMaxArchiveOffset == 524272);

// What reading one block header came to.
enum class BlockRead {
  Ok,           // a block was read (an entry whose header CRC failed is reported and still Ok)
  End,          // no further block: the end of the file, or the archive is closed
  Corrupt,      // a header that leaves nowhere to go on from (reported)
  BadPassword,  // an encrypted header that fails its check: the archive is closed (reported)
};

class ArchiveReader {
 public:
  // passwords: where the password of encrypted headers comes from; null when
  // there is none to give.
  explicit ArchiveReader(PasswordHolder* passwords = nullptr);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the file and finds the archive; reports "unknown format or damaged" and
  // closes the file when there is none.
  bool OpenArchive(const char* name, const char16* wideName);
  // Locate that ends the run (exit code 2) when no archive is found.
  void LocateOrStop(bool tolerant);
  // The signature search, the main block and the comment pre-scan. Afterwards the
  // position is the first block after the main block.
  bool Locate(bool tolerant);
  // Reads the block at the current position into its record; headerBytes tells
  // how many header bytes were read.
  BlockRead ReadBlock();
  void SeekNextBlock() { file.Seek(kSeekBegin, nextBlock); }
  // Reads blocks until one of the kind; an end block stops the search for any
  // other kind. Ok when found.
  BlockRead FindBlock(uint8_t kind);
  BlockRead FindServiceBlock(const char* name);
  // The packed data of the entry or service block just read begins here.
  int64_t DataStart(const EntryBlock& record) const { return nextBlock - record.packedSize; }
  bool IsVolumeLabel() const;
  // Host systems 3 and above: folder or plain file attributes (on POSIX the
  // Unix permission bits are kept).
  void NormaliseAttributes();

  DiskFile file;  // the archive file, or the current volume
  PasswordHolder* passwords;
  MainBlock mainBlock;
  EntryBlock entry;
  EndBlock endBlock;
  ServiceBlock service;
  uint32_t signatureOffset = 0;
  int64_t blockStart = 0;
  int64_t nextBlock = 0;
  int headerBytes = 0;  // header bytes of the last block read
  uint8_t currentKind = 0;
  bool solid = false;
  bool hasComment = false;
  bool headersEncrypted = false;
  bool newNumbering = false;
  bool brokenHeader = false;
  // When false, encrypted headers end the walk as the end of the archive does,
  // and nobody is asked for their password.
  bool askHeaderPassword = true;
  uint16_t lastHeaderCrc = 0;
  uint8_t headerSalt[8] = {};
  AesDecryptor headerDecryptor;  // keyed anew for every encrypted header

 private:
  class HeaderBuffer;
  void ParseEntry(HeaderBuffer& h, EntryBlock& record);
  bool IsZeroTailEnd(const BlockHeader& prefix);
  bool StartEncryptedHeader();
  bool ParseBody(HeaderBuffer& h, const BlockHeader& prefix);
  void ReportCorrupt(const char* name);
  void ReportBrokenRecord(uint8_t kind);
  BlockRead Broken(const char* name, int code);
  BlockRead WrongPassword();
};

// True when the 7 bytes are the archive marker. The marker is never held in one
// piece by the module, which would otherwise find itself.
bool IsArchiveMarker(const uint8_t* p);
