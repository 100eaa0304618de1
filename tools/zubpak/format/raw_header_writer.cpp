// Block headers byte for byte. Each builder appends the prefix with a zero CRC
// and size, then the fields in file order, and seals the header last: the size
// goes in at offset 5 and the CRC over the range the reader checks at offset 0.
#include "zubpak/format/raw_header_writer.h"

#include <algorithm>

#include "fs/file_stamp.h"
#include "platform/crc32.h"
#include "zubpak/format/name_encoding.h"

namespace {

constexpr size_t kCrcStart = 2;      // the CRC covers the header from its kind byte on
constexpr size_t kSizeOffset = 5;
constexpr size_t kMaxHeaderSize = 0xFFFF;
constexpr uint32_t kMaxSubSecond = 9999999;  // 100 ns units in a second, less one
static_assert(kMaxSubSecond < (1u << 24), "sub-seconds are a 24-bit field");

void Append8(std::vector<uint8_t>* out, uint8_t v) { out->push_back(v); }

void AppendBytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> BeginHeader(uint8_t kind, uint16_t flags) {
  std::vector<uint8_t> h;
  Append16(&h, 0);  // CRC, stored by SealHeader
  Append8(&h, kind);
  Append16(&h, flags);
  Append16(&h, 0);  // header size, stored by SealHeader
  return h;
}

void SealHeader(std::vector<uint8_t>* h, uint32_t storedSize, size_t crcEnd, bool breakCrc) {
  (*h)[kSizeOffset] = uint8_t(storedSize);
  (*h)[kSizeOffset + 1] = uint8_t(storedSize >> 8);
  StoreHeaderCrc(h, crcEnd);
  if (breakCrc) (*h)[0] ^= 0xFF;  // any other value will do; this one always differs
}

int ClampedPrecision(int bytes) { return std::clamp(bytes, 0, 3); }

// The extended-time field: a 16-bit word with one nibble per stamp (modified in
// the top nibble: bit 8 present, bit 4 odd second, low bits the sub-second byte
// count), then per present stamp its DOS time (not for modified) and the top
// bytes of its 24-bit sub-second value, least significant of them first.
void AppendExtendedTimes(std::vector<uint8_t>* out, const ExtendedTime (&times)[4]) {
  uint16_t word = 0;
  for (int i = 0; i < 4; ++i) {
    const ExtendedTime& t = times[i];
    if (!t.present) continue;
    unsigned nibble = 8 | (t.oddSecond ? 4 : 0) | unsigned(ClampedPrecision(t.precisionBytes));
    word |= uint16_t(nibble << (4 * (3 - i)));
  }
  Append16(out, word);
  for (int i = 0; i < 4; ++i) {
    const ExtendedTime& t = times[i];
    if (!t.present) continue;
    if (i != kModifiedTime) Append32(out, t.dosTime);
    const int k = ClampedPrecision(t.precisionBytes);
    for (int j = 0; j < k; ++j) Append8(out, uint8_t(t.subSecond >> (8 * (j + 3 - k))));
  }
}

}  // namespace

void Append16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

void Append32(std::vector<uint8_t>* out, uint32_t v) {
  Append16(out, uint16_t(v));
  Append16(out, uint16_t(v >> 16));
}

uint16_t HeaderCrc16(const std::vector<uint8_t>& header, size_t end) {
  end = std::min(end, header.size());
  if (end <= kCrcStart) return 0;  // the reader's empty range: ~FFFFFFFF
  return uint16_t(Crc32(header.data() + kCrcStart, end - kCrcStart));
}

void StoreHeaderCrc(std::vector<uint8_t>* header, size_t end) {
  const uint16_t crc = HeaderCrc16(*header, end);
  (*header)[0] = uint8_t(crc);
  (*header)[1] = uint8_t(crc >> 8);
}

size_t CheckedHeaderEnd(uint8_t kind, uint16_t flags, size_t headerSize) {
  // The reader fills only 6 bytes after the prefix of these blocks and checks
  // what it filled; the rest of the header is skipped unread.
  if (kind == kOldCommentKind || (kind == kMainKind && (flags & kMainOldComment)))
    return std::min(headerSize, size_t(kMainHeaderSize));
  return headerSize;
}

std::vector<uint8_t> MarkerBytes() { return {0x5A, 0x75, 0x62, 0x21, 0x1A, 0x07, 0x00}; }

std::vector<uint8_t> BuildMainHeader(const MainHeaderSpec& spec) {
  std::vector<uint8_t> h = BeginHeader(kMainKind, spec.flags);
  Append16(&h, spec.reserved1);
  Append32(&h, spec.reserved2);
  if (spec.flags & kMainEncryptVersion) Append8(&h, spec.encryptVersion);
  AppendBytes(&h, spec.trailing);
  if (h.size() > kMaxHeaderSize) return {};
  SealHeader(&h, uint32_t(h.size()), CheckedHeaderEnd(kMainKind, spec.flags, h.size()),
             spec.breakCrc);
  return h;
}

std::vector<uint8_t> BuildEntryHeader(const EntryHeaderSpec& spec) {
  if (spec.nameField.size() > 0xFFFF) return {};
  uint16_t flags = spec.flags;
  // Without the high halves an unpacked size of FFFFFFFF reads as "unknown", so
  // a known size of exactly that value needs them too.
  const bool needs64 = spec.packedSize > 0xFFFFFFFF ||
                       (!spec.unknownUnpackedSize && spec.unpackedSize >= kUnknownSize32);
  if (spec.force64 || needs64) flags |= kEntryLargeSizes;
  if (spec.unicodeName) flags |= kEntryUnicodeName;
  if (spec.hasSalt) flags |= kEntrySalt;
  for (const ExtendedTime& t : spec.times)
    if (t.present) flags |= kEntryExtTime;
  const bool large = flags & kEntryLargeSizes;
  uint64_t unpacked = spec.unpackedSize;
  if (spec.unknownUnpackedSize) unpacked = large ? kUnknownSize64 : kUnknownSize32;

  std::vector<uint8_t> h = BeginHeader(spec.kind, flags);
  Append32(&h, uint32_t(spec.packedSize));
  Append32(&h, uint32_t(unpacked));
  Append8(&h, spec.hostSystem);
  Append32(&h, spec.dataCrc);
  Append32(&h, spec.dosTime);
  Append8(&h, spec.minVersion);
  Append8(&h, spec.method);
  Append16(&h, uint16_t(spec.nameField.size()));
  Append32(&h, spec.attributes);
  if (large) {
    Append32(&h, uint32_t(spec.packedSize >> 32));
    Append32(&h, uint32_t(unpacked >> 32));
  }
  AppendBytes(&h, spec.nameField);
  AppendBytes(&h, spec.serviceData);
  if (flags & kEntrySalt) h.insert(h.end(), spec.salt, spec.salt + 8);
  if (flags & kEntryExtTime) AppendExtendedTimes(&h, spec.times);
  const size_t fieldsEnd = h.size();
  AppendBytes(&h, spec.trailing);
  if (h.size() > kMaxHeaderSize) return {};

  const uint32_t storedSize =
      spec.overrideHeaderSize >= 0 ? uint32_t(spec.overrideHeaderSize) & 0xFFFF : uint32_t(h.size());
  size_t crcEnd = h.size();
  if (flags & kEntryPartialCrc)
    crcEnd = spec.partialCrcEnd >= 0 ? size_t(spec.partialCrcEnd) : fieldsEnd;
  SealHeader(&h, storedSize, crcEnd, spec.breakCrc);
  return h;
}

std::vector<uint8_t> BuildEndHeader(const EndHeaderSpec& spec) {
  uint16_t flags = spec.flags;
  if (spec.value) flags |= kEndDataCrc;
  if (spec.volumeNumber) flags |= kEndVolumeNumber;
  std::vector<uint8_t> h = BeginHeader(kEndKind, flags);
  if (flags & kEndDataCrc) Append32(&h, spec.value.value_or(0));
  if (flags & kEndVolumeNumber) Append16(&h, spec.volumeNumber.value_or(0));
  AppendBytes(&h, spec.trailing);
  if (h.size() > kMaxHeaderSize) return {};
  SealHeader(&h, uint32_t(h.size()), h.size(), spec.breakCrc);
  return h;
}

std::vector<uint8_t> BuildRawBlock(uint8_t kind, uint16_t flags, const std::vector<uint8_t>& body,
                                   std::optional<uint32_t> extraSize) {
  if (extraSize) flags |= kLongBlock;
  std::vector<uint8_t> h = BeginHeader(kind, flags);
  if (extraSize) Append32(&h, *extraSize);
  AppendBytes(&h, body);
  if (h.size() > kMaxHeaderSize) return {};
  SealHeader(&h, uint32_t(h.size()), CheckedHeaderEnd(kind, flags, h.size()), false);
  return h;
}

void SetEntryTime(EntryHeaderSpec* spec, TimeSlot slot, const FileStamp& stamp) {
  ExtendedTime& t = spec->times[slot];
  const uint32_t dos = DosTimeFromStamp(stamp);
  if (slot == kModifiedTime) spec->dosTime = dos;
  else t.dosTime = dos;
  t.present = true;
  t.oddSecond = (stamp.second & 1) != 0;
  t.subSecond = uint32_t(std::clamp<int32_t>(stamp.subSecond, 0, kMaxSubSecond));
  // The fewest top bytes that hold the value exactly.
  if (t.subSecond == 0) t.precisionBytes = 0;
  else if ((t.subSecond & 0xFFFF) == 0) t.precisionBytes = 1;
  else if ((t.subSecond & 0xFF) == 0) t.precisionBytes = 2;
  else t.precisionBytes = 3;
}
