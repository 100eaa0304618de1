// Comments and service data. Service blocks are packed like entries, so their
// data goes through a packed-data stream and an LZ decoder of its own (with its
// own window), which leaves the extraction decoder's solid state untouched.
#include "archive/comment.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "decode/lz_decoder.h"
#include "archive/packed_stream.h"
#include "platform/charset.h"
#include "platform/error.h"
#include "ui/prompts.h"

bool FetchComment(ArchiveReader& archive, GrowArray<uint8_t>* out) {
  if (!archive.hasComment) return false;
  PositionGuard guard(archive.file);
  // A comment inside the main header (the old way) is not read.
  if (archive.mainBlock.flags & kMainOldComment) return out->Size() > 0;
  archive.file.Seek(kSeekBegin, int64_t(archive.signatureOffset) + 7 + archive.mainBlock.headerSize);
  if (archive.FindServiceBlock("CMT") != BlockRead::Ok) return false;
  if (!ReadServiceData(archive, out, nullptr)) return false;
  if (archive.service.attributes & 0x01) {
    // UTF-16 little-endian text, turned into the ANSI code page.
    int n = out->Size() / 2;
    char16* wide = static_cast<char16*>(malloc((size_t(n) + 1) * sizeof(char16)));
    char* narrow = static_cast<char*>(malloc(size_t(n) * 4 + 1));
    if (wide == nullptr || narrow == nullptr) ReportOutOfMemory();
    BytesToWide(out->Data(), wide, n);
    wide[n] = 0;
    if (!ToNarrow(wide, narrow, n * 4 + 1)) narrow[0] = 0;
    int length = int(strlen(narrow));
    out->SetSize(length);
    if (length > 0) memcpy(out->Data(), narrow, size_t(length));
    free(wide);
    free(narrow);
  }
  return out->Size() > 0;
}

bool ReadServiceData(ArchiveReader& archive, GrowArray<uint8_t>* buffer, DiskFile* file) {
  ServiceBlock& block = archive.service;
  if (archive.lastHeaderCrc != block.headerCrc) {
    SetExitCode(CrcError);
    return false;
  }
  if (block.method < 0x30 || block.method > 0x35 || block.minVersion > 36) return false;
  if (block.packedSize == 0 && !(block.flags & kEntryToNext)) return true;
  const uint32_t size = block.unpackedSizeLow;
  if (file == nullptr && size > kServiceDataMax) return false;

  PackedStream stream;
  if (block.flags & kEntryEncrypted) {
    const char* password = archive.passwords != nullptr ? archive.passwords->Known() : "";
    if (password[0] == 0) return false;
    stream.SetKey(password, block.minVersion, block.minVersion >= 36,
                  (block.flags & kEntrySalt) ? block.salt : nullptr);
  }
  if (file == nullptr) {
    buffer->SetSize(int(size));
    stream.SetMemoryTarget(buffer->Data(), size);
  }
  stream.remainingPacked = block.packedSizeLow;
  stream.progressEnabled = false;
  stream.SetSource(&archive, file);
  stream.continuedInNext = (block.flags & kEntryToNext) != 0;
  stream.crcHeader = &block;
  archive.file.Seek(kSeekBegin, archive.DataStart(block));
  if (block.method == kMethodStored) {
    stream.CopyStored(size);
  } else {
    LzDecoder decoder(&stream);
    decoder.SetWindow();
    decoder.unpackedSize = size;
    decoder.Decode(block.minVersion, false);
  }
  if (~stream.unpackedCrc != block.dataCrc) {
    SetExitCode(CrcError);
    if (buffer != nullptr) buffer->SetSize(0);
    return false;
  }
  return true;
}
