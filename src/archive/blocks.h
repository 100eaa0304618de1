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
constexpr uint16_t kMainOldComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;
constexpr uint16_t kMainHeadersEncrypted = 0x0080;
constexpr uint16_t kMainEncryptVersion = 0x0200;

// Entry flags.
constexpr uint16_t kEntryFromPrevious = 0x0001;
constexpr uint16_t kEntryToNext = 0x0002;
constexpr uint16_t kEntryEncrypted = 0x0004;
constexpr uint16_t kEntryPartialCrc = 0x0008;
constexpr uint16_t kEntrySolid = 0x0010;
constexpr uint16_t kEntryDirectoryMask = 0x00E0;
constexpr uint16_t kEntryLargeSizes = 0x0100;
constexpr uint16_t kEntryUnicodeName = 0x0200;
constexpr uint16_t kEntrySalt = 0x0400;
constexpr uint16_t kEntryVersion = 0x0800;
constexpr uint16_t kEntryExtTime = 0x1000;
constexpr uint16_t kLongBlock = 0x8000;

// End flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndDataCrc = 0x0002;
constexpr uint16_t kEndZeroTail = 0x0004;
constexpr uint16_t kEndVolumeNumber = 0x0008;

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
  char name[kNarrowMax] = {};      // OEM code page as stored, at most 1,023 bytes
  char16 wideName[kWideMax] = {};  // empty when the entry has no Unicode name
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
