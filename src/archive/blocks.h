// The block records of an archive. Every block begins with the same 7-byte prefix;
// entry and service blocks share one layout and one record type.
#pragma once

#include <cstdint>

#include "fs/file_stamp.h"
#include "platform/base.h"
#include "platform/containers.h"

enum BlockType : uint8_t {
  kMarkerKind = 0x72,
  kMainKind = 0x73,
  kEntryKind = 0x74,
  kOldCommentKind = 0x75,
  kOldAvKind = 0x76,
  kOldSignKind = 0x79,
  kServiceKind = 0x7A,
  kEndKind = 0x7B,
};

// Main flags.
constexpr uint16_t kMainOldComment = 0x0002;        // the comment sits inside the main header
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;      // volumes named name.partN.zub
constexpr uint16_t kMainHeadersEncrypted = 0x0080;
constexpr uint16_t kMainEncryptVersion = 0x0200;    // the encryption version byte is present

// Entry flags (service blocks share them).
constexpr uint16_t kEntryFromPrevious = 0x0001;  // data continues from the previous volume
constexpr uint16_t kEntryToNext = 0x0002;        // data continues in the next volume
constexpr uint16_t kEntryEncrypted = 0x0004;
constexpr uint16_t kEntryPartialCrc = 0x0008;    // the CRC skips trailing header bytes
constexpr uint16_t kEntrySolid = 0x0010;
constexpr uint16_t kEntryDirectoryMask = 0x00E0; // all three bits: a folder
constexpr uint16_t kEntryLargeSizes = 0x0100;    // the high size halves are present
constexpr uint16_t kEntryUnicodeName = 0x0200;
constexpr uint16_t kEntrySalt = 0x0400;
constexpr uint16_t kEntryVersion = 0x0800;       // a file version: never selected
constexpr uint16_t kEntryExtTime = 0x1000;
// Blocks of any kind: data whose size the header gives follows the header (for
// unknown kinds a 32-bit extra size opens the body). Set on every entry.
constexpr uint16_t kLongBlock = 0x8000;

// End flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndDataCrc = 0x0002;         // a 4-byte value follows
constexpr uint16_t kEndZeroTail = 0x0004;        // encrypted headers: a zero tail is accepted
constexpr uint16_t kEndVolumeNumber = 0x0008;    // a 2-byte volume number follows

// Fixed header sizes.
constexpr int kPrefixSize = 7;       // CRC, kind, flags, header size
constexpr int kMainHeaderSize = 13;  // the prefix, 2 + 4 reserved bytes
constexpr int kEntryFixedSize = 32;  // the prefix and the fields up to the attributes

constexpr uint8_t kMethodStored = 0x30;

struct BlockHeader {
  uint16_t headerCrc = 0;
  uint8_t kind = 0;
  uint16_t flags = 0;
  uint16_t headerSize = 0;
};

struct MainBlock : BlockHeader {
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;
};

struct EntryBlock : BlockHeader {
  uint32_t packedSizeLow = 0;
  uint32_t unpackedSizeLow = 0;
  uint8_t hostSystem = 0;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t minVersion = 0;
  uint8_t method = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;
  uint32_t packedSizeHigh = 0;
  uint32_t unpackedSizeHigh = 0;
  int64_t packedSize = 0;
  int64_t unpackedSize = 0;
  char name[kNarrowMax] = {};      // OEM code page as stored, at most kNarrowMax - 1 bytes
  char16 wideName[kWideMax] = {};  // empty when the entry has no Unicode name
  bool nameCut = false;            // a name was longer than its buffer: not usable as it stands
  GrowArray<uint8_t> serviceData;
  uint8_t salt[8] = {};
  FileStamp modified, created, accessed, archived;

  bool IsDirectory() const { return (flags & kEntryDirectoryMask) == kEntryDirectoryMask; }
};
using ServiceBlock = EntryBlock;

struct EndBlock : BlockHeader {
  uint32_t dataCrc = 0;
  uint16_t volumeNumber = 0;
};
