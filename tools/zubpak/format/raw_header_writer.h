// The low-level writer of the archive container: the marker and every kind of
// block header, byte for byte. Every field and flag can be set, including ones
// that make a header wrong (a bad CRC, a false size, bytes the reader skips), so
// tests can build any edge case; zubpak create builds real archives from the
// same pieces.
//
// The writer lays out the fields the flags call for, sets the flags whose fields
// it writes (64-bit sizes, Unicode name, salt, extended times), stores the header
// size and computes the header CRC over the bytes the reader checks. It does not
// judge the caller's choices otherwise: packed sizes, data CRCs and names are
// written as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/blocks.h"

struct FileStamp;

constexpr uint32_t kUnknownSize32 = 0xFFFFFFFF;         // unpacked size "unknown" without 64-bit sizes
constexpr uint64_t kUnknownSize64 = 0x7FFFFFFF00000000;  // the size the reader makes of it

struct MainHeaderSpec {
  uint16_t flags = 0;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;    // written when flags has 0x0200
  std::vector<uint8_t> trailing;  // extra header bytes, e.g. an old-style comment block
  bool breakCrc = false;          // store a wrong header CRC
};

// One extended time stamp. The sub-second part is a 24-bit value in 100 ns
// units; with precisionBytes k < 3 only its top k bytes are stored (the reader
// puts them back at the top, so the low bytes read as 0).
struct ExtendedTime {
  bool present = false;
  uint32_t dosTime = 0;     // created, accessed, archived; the modified stamp uses the header's
  bool oddSecond = false;   // one second on top of the DOS time's even second
  uint32_t subSecond = 0;   // 0 .. 9999999
  int precisionBytes = 3;   // 0..3 bytes of the sub-second value, clamped
};

enum TimeSlot { kModifiedTime = 0, kCreatedTime = 1, kAccessedTime = 2, kArchivedTime = 3 };

struct EntryHeaderSpec {
  uint8_t kind = kEntryKind;  // or kServiceKind
  // The writer adds 0x0100 (64-bit sizes needed, or force64), 0x0200 (unicodeName),
  // 0x0400 (hasSalt) and 0x1000 (a time present). The salt, the high size halves
  // and the extended-time field are written whenever their flag ends up set.
  uint16_t flags = kLongBlock;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  bool unknownUnpackedSize = false;  // FFFFFFFF without 0x0100; 7FFFFFFF00000000 with it
  bool force64 = false;              // 0x0100 even for small sizes
  uint8_t hostSystem = 3;
  uint32_t dataCrc = 0;
  uint32_t dosTime = 0;
  uint8_t minVersion = 29;
  uint8_t method = 0x30;
  uint32_t attributes = 0;
  std::vector<uint8_t> nameField;    // from BuildNameField
  bool unicodeName = false;          // sets 0x0200
  std::vector<uint8_t> serviceData;  // service blocks: bytes after the name, before the salt
  bool hasSalt = false;
  uint8_t salt[8] = {};
  ExtendedTime times[4];             // indexed by TimeSlot
  // Bytes after the fields, counted in the header size; the CRC covers them
  // unless the flags have 0x0008. (The reader takes a service block's bytes
  // after the name as service data, so there they are service data as well.)
  std::vector<uint8_t> trailing;
  bool breakCrc = false;             // store a wrong header CRC
  int overrideHeaderSize = -1;       // store this header size (low 16 bits) instead of the real one
  // With 0x0008: where the CRC stops, as an offset into the header; -1 means the
  // end of the fields before `trailing`.
  int partialCrcEnd = -1;
};

struct EndHeaderSpec {
  uint16_t flags = 0;                     // 0x0001 next volume, 0x0004 zero tail
  std::optional<uint32_t> value;          // sets 0x0002; written (0 if unset) when 0x0002 is set
  std::optional<uint16_t> volumeNumber;   // sets 0x0008; written (0 if unset) when 0x0008 is set
  std::vector<uint8_t> trailing;
  bool breakCrc = false;
};

// The 7 bytes that open every archive.
std::vector<uint8_t> MarkerBytes();

// A whole header each. Entry and service headers are empty when the real header
// or the name field does not fit its 16-bit size field.
std::vector<uint8_t> BuildMainHeader(const MainHeaderSpec& spec);
std::vector<uint8_t> BuildEntryHeader(const EntryHeaderSpec& spec);
std::vector<uint8_t> BuildEndHeader(const EndHeaderSpec& spec);
// A block of any other kind: the prefix and the body. With extraSize, flag 0x8000
// and the 32-bit extra size open the body; the caller writes the bytes it counts
// after the header. Empty when the header does not fit its size field.
std::vector<uint8_t> BuildRawBlock(uint8_t kind, uint16_t flags, const std::vector<uint8_t>& body,
                                   std::optional<uint32_t> extraSize = {});

// The 16-bit header CRC of header[0, end): the low 16 bits of the CRC-32 of the
// bytes from offset 2 to end. StoreHeaderCrc writes it into the first two bytes;
// tests that patch a field call it to keep the header valid.
uint16_t HeaderCrc16(const std::vector<uint8_t>& header, size_t end);
void StoreHeaderCrc(std::vector<uint8_t>* header, size_t end);
// Where the reader's header CRC of a main, old-comment, end or raw block stops.
// A main header with flag 0x0002 and an old-comment block are checked over their
// first 13 bytes only; everything else over the whole header.
size_t CheckedHeaderEnd(uint8_t kind, uint16_t flags, size_t headerSize);

// Little-endian appends, for callers that lay out bodies themselves.
void Append16(std::vector<uint8_t>* out, uint16_t v);
void Append32(std::vector<uint8_t>* out, uint32_t v);

// Sets one time of an entry from a stamp: the modified time goes to the header's
// DOS time and extended slot 0, the others to their slot with their own DOS
// time. Odd seconds and sub-seconds are kept, with as few sub-second bytes as
// keep the value exact.
void SetEntryTime(EntryHeaderSpec* spec, TimeSlot slot, const FileStamp& stamp);
