// The packed-data stream.
#include "archive/packed_stream.h"

#include <cstdlib>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "crypto/key_derivation.h"
#include "platform/crc32.h"
#include "platform/error.h"
#include "ui/log.h"

// Puts every field back to its starting value. Both CRCs start at all ones, and callers compare
// the complement of unpackedCrc with the stored CRC.
void PackedStream::Reset() {
  memoryTarget = false;
  targetPointer = nullptr;
  targetSpace = 0;
  remainingPacked = 0;
  progressEnabled = true;
  noWrite = false;
  skipOutputCrc = false;
  archive = nullptr;
  outputFile = nullptr;
  crcHeader = nullptr;
  decryptVersion = 0;
  continuedInNext = false;
  stopped = false;
  archiveLength = 0;
  packedRead = 0;
  unpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFF;
  packedCrc = 0xFFFFFFFF;
}

// A null argument keeps the archive or output file that was set before.
void PackedStream::SetSource(ArchiveReader* a, DiskFile* output) {
  if (a != nullptr) archive = a;
  if (output != nullptr) outputFile = output;
}

// An empty or null password leaves decryptVersion at 0, so ReadPacked decrypts nothing. The key is
// still derived, with the last flag set when the password is empty or the version is below 29.
void PackedStream::SetKey(const char* password, int version, bool preserveInput, const uint8_t* salt) {
  bool empty = password == nullptr || password[0] == 0;
  decryptVersion = empty ? 0 : version;
  DeriveKey(&decryptor, password, salt, preserveInput, empty || version < 29);
}

void PackedStream::SetMemoryTarget(uint8_t* buffer, uint32_t size) {
  memoryTarget = true;
  targetPointer = buffer;
  targetSpace = size;
}

// Returns the bytes read, or -1 on failure. A read never goes past remainingPacked of the current
// volume's part.
int32_t PackedStream::ReadPacked(uint8_t* buffer, int32_t count) {
  const int32_t requested = count;
  int32_t total = 0;
  bool failed = false;
  uint8_t* p = buffer;
  while (count > 0) {
    int32_t c = count;
    if (remainingPacked < c) c = int32_t(remainingPacked);
    if (archive == nullptr || !archive->file.IsOpen()) {
      failed = true;
      break;
    }
    int32_t r = c > 0 ? archive->file.Read(p, c) : 0;
    if (r < 0) {
      failed = true;
      break;
    }
    const EntryBlock& h = crcHeader != nullptr ? *crcHeader : archive->entry;
    // The packed CRC is kept only for data that goes on into the next volume, and SwitchVolume is
    // handed it.
    if (h.flags & kEntryToNext) packedCrc = Crc32Update(packedCrc, p, size_t(r));
    packedRead += r;
    p += r;
    total += r;
    count -= r;
    remainingPacked -= r;
    // When this part is used up and the data goes on, the next volume is opened and the loop fills
    // the rest of the buffer. Otherwise one file read ends the call, even if it was short.
    if (remainingPacked == 0 && continuedInNext) {
      VolumePart part;
      if (!SwitchVolume(*archive, &packedCrc, &part)) {
        stopped = true;
        failed = true;
        break;
      }
      // The next part of the data, with the CRC and decryption state carried on.
      continuedInNext = part.continuesInNext;
      remainingPacked = part.packedSize;
      archiveLength = archive->file.FileLength();
      packedRead = 0;
      packedCrc = 0xFFFFFFFF;
      continue;
    }
    break;
  }
  if (archive != nullptr && progressEnabled) Progress(archiveLength, archive->blockStart + packedRead, archive->signatureOffset);
  if (!failed && decryptVersion != 0) {
    // Encrypted data comes in whole 16-byte units; a short last read is
    // decrypted as a whole unit, within the caller's buffer.
    int32_t n = (total + 15) & ~15;
    // For example, total 20 with requested 0x10000 gives n = 32. The n is never above requested
    // rounded down to a multiple of 16.
    if (n > requested) n = requested & ~15;
    decryptor.DecryptCbc(buffer, n);
  }
  CheckUserBreak();
  return failed ? -1 : total;
}

void PackedStream::WriteUnpacked(const uint8_t* data, int32_t count) {
  if (memoryTarget) {
    // A write larger than the space left is dropped whole, but it is still counted and added to
    // the CRC.
    if (uint32_t(count) <= targetSpace) {
      for (int32_t i = 0; i < count; ++i) targetPointer[i] = data[i];
      targetPointer += count;
      targetSpace -= uint32_t(count);
    }
  } else if (!noWrite && outputFile != nullptr) {
    outputFile->Write(data, count);
  }
  unpackedWritten += count;
  if (!skipOutputCrc) unpackedCrc = Crc32Update(unpackedCrc, data, size_t(count));
  CheckUserBreak();
}

// Stops when ReadPacked gives 0 or -1. For example, with size 5 and a read of 16 bytes, only 5 are
// written and later reads write nothing.
void PackedStream::CopyStored(int64_t size) {
  constexpr int32_t kBufferSize = 0x10000;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(kBufferSize));
  if (buffer == nullptr) ReportOutOfMemory();
  for (;;) {
    int32_t c = ReadPacked(buffer, kBufferSize);
    if (c <= 0) break;
    int32_t n = size < c ? int32_t(size) : c;
    if (n > 0) WriteUnpacked(buffer, n);
    size -= n;
  }
  free(buffer);
}
