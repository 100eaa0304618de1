// Archive container: signature search, block headers and their checks.
#include "archive/archive_reader.h"

#include <cstdlib>
#include <cstring>

#include "archive/names.h"
#include "crypto/key_derivation.h"
#include "fs/file_ops.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/error.h"
#include "ui/log.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace {

// The marker, kept masked so that the module never holds its seven bytes in one
// piece; the mask is read through a volatile so the compiler cannot fold it back.
const uint8_t kMaskedMarker[7] = {0x5A ^ 0xC3, 0x75 ^ 0xC3, 0x62 ^ 0xC3, 0x21 ^ 0xC3,
                                  0x1A ^ 0xC3, 0x07 ^ 0xC3, 0x00 ^ 0xC3};
volatile uint8_t markerMask = 0xC3;

}  // namespace

bool IsArchiveMarker(const uint8_t* p) {
  uint8_t mask = markerMask;
  for (int i = 0; i < 7; ++i)
    if (p[i] != uint8_t(kMaskedMarker[i] ^ mask)) return false;
  return true;
}

// The header bytes of one block as they are read, and the field reader over them.
// Reads past the bytes that were filled yield zero. With a decryptor the bytes
// are read and decrypted in whole 16-byte units, and `held` may run ahead of
// the bytes consumed.
class ArchiveReader::HeaderBuffer {
 public:
  explicit HeaderBuffer(ArchiveReader& archive) : archive_(archive) {}

  void Fill(int n) {
    if (n <= 0) return;
    if (decryptor != nullptr) {
      int d = n - (held - filled);
      if (d <= 0) {
        filled += n;
        return;
      }
      d = (d + 15) & ~15;
      bytes.SetSize(held + d);
      memset(bytes.Data() + held, 0, size_t(d));
      int32_t r = archive_.file.Read(bytes.Data() + held, d);
      decryptor->DecryptCbc(bytes.Data() + held, d);
      held += d;
      if (r > 0) filled += n;
      return;
    }
    int at = filled;
    bytes.SetSize(at + n);
    memset(bytes.Data() + at, 0, size_t(n));
    int32_t r = archive_.file.Read(bytes.Data() + at, n);
    if (r > 0) filled += r;
  }
  uint32_t Get8() { return pos < filled ? bytes[pos++] : (++pos, 0); }
  uint32_t Get16() {
    uint32_t lo = Get8();
    return lo | Get8() << 8;
  }
  uint32_t Get32() {
    uint32_t lo = Get16();
    return lo | Get16() << 16;
  }
  void GetBytes(void* out, int n) {
    uint8_t* o = static_cast<uint8_t*>(out);
    for (int i = 0; i < n; ++i) o[i] = uint8_t(Get8());
  }
  // CRC-32 register over the header from offset 2 to the read position (partial)
  // or to the end of what was filled.
  uint32_t HeaderCrc(bool partial) const {
    if (filled <= 2) return 0xFFFFFFFF;
    int end = partial ? (pos < filled ? pos : filled) : filled;
    return Crc32Update(0xFFFFFFFF, bytes.Data() + 2, size_t(end - 2));
  }

  GrowArray<uint8_t> bytes;
  int filled = 0;  // header bytes consumed
  int pos = 0;
  int held = 0;    // decrypted bytes in the array (encrypted headers only)
  AesDecryptor* decryptor = nullptr;

 private:
  ArchiveReader& archive_;
};

ArchiveReader::ArchiveReader(PasswordHolder* passwordSource) : passwords(passwordSource) {
  mainBlock.kind = kMainKind;
  mainBlock.headerSize = kMainHeaderSize;
}

ArchiveReader::~ArchiveReader() {
  WipeKeyCache();  // the derived keys of this archive are of no further use
  entry.serviceData.Clear();
  service.serviceData.Clear();
  file.Close();
}

bool ArchiveReader::OpenArchive(const char* name, const char16* wideName) {
  if (!file.OpenOrReport(name, wideName)) return false;
  if (Locate(false)) return true;
  ReportMessage(LoadText(kTextUnknownFormat));
  file.Close();
  return false;
}

void ArchiveReader::LocateOrStop(bool tolerant) {
  if (Locate(tolerant)) return;
  ReportMessage(LoadText(kTextUnknownFormat));
  Terminate(FatalError);
}

bool ArchiveReader::Locate(bool tolerant) {
  uint8_t marker[16];
  if (file.Read(marker, kMarkerBytes) < kMarkerBytes) return false;
  if (IsArchiveMarker(marker)) {
    signatureOffset = 0;
  } else {
    uint8_t* buffer = static_cast<uint8_t*>(malloc(kSearchBufferSize));
    if (buffer == nullptr) ReportOutOfMemory();
    int64_t p = file.Tell();
    int32_t count = file.Read(buffer, kSearchReadSize);
    bool found = false;
    for (int32_t i = 0; i + kMarkerBytes <= count; ++i) {
      if (buffer[i] == uint8_t(kMaskedMarker[0] ^ markerMask) && IsArchiveMarker(buffer + i)) {
        signatureOffset = uint32_t(p + i);
        file.Seek(kSeekBegin, signatureOffset);
        file.Read(marker, kMarkerBytes);
        found = true;
        break;
      }
    }
    free(buffer);
    if (!found) return false;
  }
  // A first block that cannot be read leaves nowhere to go on from: no archive.
  if (ReadBlock() != BlockRead::Ok) return false;
  SeekNextBlock();
  if (lastHeaderCrc != mainBlock.headerCrc) {
    ReportMessage(LoadText(kTextArchiveHeaderCorrupt));
    if (!tolerant) return false;
  }
  solid = (mainBlock.flags & kMainSolid) != 0;
  hasComment = (mainBlock.flags & kMainOldComment) != 0;
  headersEncrypted = (mainBlock.flags & kMainHeadersEncrypted) != 0;
  newNumbering = (mainBlock.flags & kMainNewNumbering) != 0;
  if (mainBlock.encryptVersion > 36) {
    SetExitCode(Warning);
    return false;
  }
  {
    PositionGuard guard(file);
    int64_t savedStart = blockStart, savedNext = nextBlock;
    while (ReadBlock() == BlockRead::Ok && currentKind == kServiceKind) {
      if (strcmp(service.name, "CMT") == 0) hasComment = true;
      SeekNextBlock();
    }
    blockStart = savedStart;
    nextBlock = savedNext;
  }
  return true;
}

void ArchiveReader::ReportCorrupt(const char* name) {
  ReportMessage(LoadText(kTextHeaderCorrupt), name);
}

BlockRead ArchiveReader::Broken(const char* name, int code) {
  ReportCorrupt(name);
  brokenHeader = true;
  SetExitCode(code);
  return BlockRead::Corrupt;
}

// Keys the header decryptor for the block at the current position: its salt
// comes first, the password from the holder (asked for once). Without one the
// run ends. False when the salt cannot be read.
bool ArchiveReader::StartEncryptedHeader() {
  if (!askHeaderPassword) return false;
  if (file.Read(headerSalt, 8) < 8) return false;
  char password[kPasswordSize];
  if (passwords == nullptr || !passwords->Get(kHeaderPassword, file.Name(), password, sizeof password)) {
    file.Close();
    Terminate(UserBreak);
  }
  DeriveKey(&headerDecryptor, password, headerSalt, mainBlock.encryptVersion >= 36, false);
  SecureWipe(password, sizeof password);
  return true;
}

// The fields after the prefix, into the record of the block's kind. For entries
// and service blocks, true when their own header CRC fails.
bool ArchiveReader::ParseBody(HeaderBuffer& h, const BlockHeader& prefix) {
  switch (prefix.kind) {
    case kMainKind:
      static_cast<BlockHeader&>(mainBlock) = prefix;
      mainBlock.reserved1 = uint16_t(h.Get16());
      mainBlock.reserved2 = h.Get32();
      mainBlock.encryptVersion = (prefix.flags & kMainEncryptVersion) ? uint8_t(h.Get8()) : 0;
      return false;
    case kEntryKind:
    case kServiceKind: {
      EntryBlock& record = prefix.kind == kEntryKind ? entry : service;
      static_cast<BlockHeader&>(record) = prefix;
      ParseEntry(h, record);
      nextBlock = int64_t(uint64_t(nextBlock) + uint64_t(record.packedSize));  // wraps when hostile
      uint16_t check = uint16_t(~h.HeaderCrc((prefix.flags & kEntryPartialCrc) != 0));
      return check != prefix.headerCrc;
    }
    case kEndKind:
      static_cast<BlockHeader&>(endBlock) = prefix;
      endBlock.dataCrc = (prefix.flags & kEndDataCrc) ? h.Get32() : 0;
      endBlock.volumeNumber = (prefix.flags & kEndVolumeNumber) ? uint16_t(h.Get16()) : 0;
      return false;
    default:
      if (prefix.flags & kLongBlock) nextBlock += int64_t(h.Get32());
      return false;
  }
}

// An entry or service block whose header CRC fails is still read: reported by
// its name, with "- ???" after a service block's.
void ArchiveReader::ReportBrokenRecord(uint8_t kind) {
  EntryBlock& record = kind == kEntryKind ? entry : service;
  if (kind == kServiceKind) AppendText(record.name, "- ???", kNarrowMax);
  brokenHeader = true;
  SetExitCode(Warning);
  char shown[kNarrowMax];
  OemToAnsi(record.name, shown, sizeof shown);
  ReportCorrupt(shown);
}

// With a wrong password every field of an encrypted header is noise: nothing of
// it is reported but the one message that names the archive.
BlockRead ArchiveReader::WrongPassword() {
  ReportMessage(LoadText(kTextCrcFailedEncrypted), file.Name());
  file.Close();
  brokenHeader = true;
  SetExitCode(CrcError);
  return BlockRead::BadPassword;
}

BlockRead ArchiveReader::ReadBlock() {
  headerBytes = 0;
  if (!file.IsOpen()) return BlockRead::End;  // closed after a failed encrypted header
  blockStart = file.Tell();
  HeaderBuffer h(*this);
  bool encrypted = headersEncrypted && blockStart >= int64_t(signatureOffset) + 20;
  if (encrypted) {
    if (!StartEncryptedHeader()) return BlockRead::End;
    h.decryptor = &headerDecryptor;
  }
  h.Fill(kPrefixSize);
  if (h.filled == 0) {
    int64_t length = file.FileLength();
    if (blockStart > length || nextBlock > length) {
      ReportMessage(LoadText(kTextUnexpectedEnd));
      SetExitCode(Warning);
    }
    return BlockRead::End;
  }
  BlockHeader prefix;
  prefix.headerCrc = uint16_t(h.Get16());
  prefix.kind = uint8_t(h.Get8());
  prefix.flags = uint16_t(h.Get16());
  prefix.headerSize = uint16_t(h.Get16());
  if (prefix.headerSize < kPrefixSize) return encrypted ? WrongPassword() : Broken("???", CrcError);
  if (prefix.kind == kOldCommentKind || (prefix.kind == kMainKind && (prefix.flags & kMainOldComment)))
    h.Fill(kMainHeaderSize - kPrefixSize);
  else
    h.Fill(prefix.headerSize - kPrefixSize);
  nextBlock = blockStart + prefix.headerSize;

  bool recordCrcFailed = ParseBody(h, prefix);
  lastHeaderCrc = uint16_t(~h.HeaderCrc(false));
  currentKind = prefix.kind;
  if (encrypted) {
    // The next block begins after the salt and the header padded to whole units.
    nextBlock += (h.held - h.filled) + 8;
    if (lastHeaderCrc != prefix.headerCrc && !IsZeroTailEnd(prefix)) return WrongPassword();
  }
  if (recordCrcFailed) ReportBrokenRecord(prefix.kind);
  if (nextBlock <= blockStart) return Broken("???", CrcError);
  headerBytes = h.filled;
  return BlockRead::Ok;
}

// An end block that allows a zero tail is accepted despite its CRC when the 7
// bytes before the current position are all zero.
bool ArchiveReader::IsZeroTailEnd(const BlockHeader& prefix) {
  if (prefix.kind != kEndKind || (prefix.flags & kEndZeroTail) == 0) return false;
  PositionGuard guard(file);
  if (!file.Seek(kSeekBegin, file.Tell() - 7)) return false;
  for (int i = 0; i < 7; ++i) {
    uint8_t b = 0xFF;
    if (file.Read(&b, 1) != 1 || b != 0) return false;
  }
  return true;
}

void ArchiveReader::ParseEntry(HeaderBuffer& h, EntryBlock& r) {
  r.packedSizeLow = h.Get32();
  r.unpackedSizeLow = h.Get32();
  r.hostSystem = uint8_t(h.Get8());
  r.dataCrc = h.Get32();
  r.dosTime = h.Get32();
  r.minVersion = uint8_t(h.Get8());
  r.method = uint8_t(h.Get8());
  r.nameLength = uint16_t(h.Get16());
  r.attributes = h.Get32();
  if (r.flags & kEntryLargeSizes) {
    r.packedSizeHigh = h.Get32();
    r.unpackedSizeHigh = h.Get32();
  } else {
    r.packedSizeHigh = r.unpackedSizeHigh = 0;
    if (r.unpackedSizeLow == 0xFFFFFFFF) {
      r.unpackedSizeLow = 0;
      r.unpackedSizeHigh = 0x7FFFFFFF;
    }
  }
  r.packedSize = int64_t(uint64_t(r.packedSizeHigh) << 32 | r.packedSizeLow);
  r.unpackedSize = int64_t(uint64_t(r.unpackedSizeHigh) << 32 | r.unpackedSizeLow);

  int k = r.nameLength < 4095 ? r.nameLength : 4095;
  uint8_t field[4096];
  h.GetBytes(field, k);
  field[k] = 0;
  bool unicode = r.kind == kEntryKind && (r.flags & kEntryUnicodeName) != 0;
  r.nameCut = !DecodeNameField(field, k, unicode, r.name, kNarrowMax, r.wideName, kWideMax, r.nameLength);

  if (r.kind == kServiceKind) {
    int n = r.headerSize - r.nameLength - kEntryFixedSize - ((r.flags & kEntrySalt) ? 8 : 0);
    if (n > 0) {
      r.serviceData.SetSize(n);
      h.GetBytes(r.serviceData.Data(), n);
    } else {
      r.serviceData.SetSize(0);
    }
  } else {
    if (r.wideName[0] == 0) r.flags &= uint16_t(~kEntryUnicodeName);
    if (r.minVersion < 20 && (r.attributes & 0x10)) r.flags |= kEntryDirectoryMask;
    if (r.hostSystem >= 6) r.attributes = r.IsDirectory() ? 0x10 : 0x20;
    NormaliseSeparators(r.name);
    NormaliseSeparators(r.wideName);
  }
  if (r.flags & kEntrySalt) h.GetBytes(r.salt, 8);
  r.modified = StampFromDosTime(r.dosTime);
  r.created.Clear();
  r.accessed.Clear();
  r.archived.Clear();
  if (r.flags & kEntryExtTime) {
    uint32_t x = h.Get16();
    FileStamp* stamps[4] = {&r.modified, &r.created, &r.accessed, &r.archived};
    for (int i = 0; i < 4; ++i) {
      uint32_t m = (x >> (4 * (3 - i))) & 0xF;
      if ((m & 8) == 0) continue;
      if (i > 0) *stamps[i] = StampFromDosTime(h.Get32());
      if (m & 4) ++stamps[i]->second;
      int count = int(m & 3);
      uint32_t sub = 0;
      for (int j = 0; j < count; ++j) sub += h.Get8() << (8 * (j + 3 - count));
      stamps[i]->subSecond = int32_t(sub);
    }
  }
}

BlockRead ArchiveReader::FindBlock(uint8_t kind) {
  for (int count = 1;; ++count) {
    if (count % 128 == 0) CheckUserBreak();
    BlockRead read = ReadBlock();
    if (read != BlockRead::Ok || currentKind == kind) return read;
    if (currentKind == kEndKind) return BlockRead::End;
    SeekNextBlock();
  }
}

BlockRead ArchiveReader::FindServiceBlock(const char* name) {
  for (;;) {
    BlockRead read = ReadBlock();
    if (read != BlockRead::Ok) return read;
    if (currentKind == kEndKind) return BlockRead::End;
    if (currentKind == kServiceKind && strcmp(service.name, name) == 0) return read;
    SeekNextBlock();
  }
}

bool ArchiveReader::IsVolumeLabel() const { return entry.hostSystem <= 2 && (entry.attributes & 0x08); }

void ArchiveReader::NormaliseAttributes() {
  if (entry.hostSystem < 3) return;
#ifdef _WIN32
  entry.attributes = entry.IsDirectory() ? 0x10 : 0x20;
#else
  // Unix hosts keep their permission bits: a program made executable on the
  // packing side stays executable. setuid, setgid and sticky are dropped.
  if (entry.hostSystem == 3) entry.attributes = kUnixModeFlag | (entry.attributes & 0777);
  else entry.attributes = entry.IsDirectory() ? 0x10 : 0x20;
#endif
}
