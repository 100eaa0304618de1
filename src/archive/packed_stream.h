// PackedStream: the pipe between the archive file and the decoders. It hands out
// the packed bytes of one entry or service block, no more than the header says,
// across volumes when the data goes on in the next one, and takes the decoded
// bytes: to the output file, to memory or nowhere, keeping the CRC-32 of
// everything taken.
#pragma once

#include <cstdint>

#include "crypto/aes.h"
#include "decode/decode_stream.h"

class ArchiveReader;
class DiskFile;
struct EntryBlock;

class PackedStream final : public DecodeStream {
 public:
  PackedStream() { Reset(); }
  ~PackedStream() = default;

  void Reset();
  // Stores each argument that is given.
  void SetSource(ArchiveReader* archive, DiskFile* output);
  // Decryption of the entry's data: the key and IV are derived from the
  // password and the salt (8 bytes or null); version 0 turns decryption off.
  void SetKey(const char* password, int version, bool preserveInput, const uint8_t* salt);
  void SetMemoryTarget(uint8_t* buffer, uint32_t size);
  // Bytes handed out (0 at the end of the entry's data), or -1 on failure. Never
  // more than asked.
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
  void WriteUnpacked(const uint8_t* data, int32_t count) override;
  // Copies stored data of the given unpacked size from input to output; packed
  // bytes beyond it are read and dropped.
  void CopyStored(int64_t size);

  bool memoryTarget;
  uint8_t* targetPointer;
  uint32_t targetSpace;
  int64_t remainingPacked;
  bool progressEnabled;
  bool noWrite;
  bool skipOutputCrc;
  ArchiveReader* archive;
  DiskFile* outputFile;
  EntryBlock* crcHeader;
  AesDecryptor decryptor;  // key, IV and CBC chain of the current entry
  int decryptVersion;
  bool continuedInNext;
  bool stopped;
  int64_t archiveLength;
  int64_t packedRead;
  int64_t unpackedWritten;
  uint32_t unpackedCrc;
  uint32_t packedCrc;
};
