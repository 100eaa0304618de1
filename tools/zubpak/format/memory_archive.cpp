// Entries and archives in memory, from the raw header writer's pieces.
#include "zubpak/format/memory_archive.h"

#include "platform/crc32.h"
#include "zubpak/format/name_encoding.h"

namespace {

void AppendBytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> BuildArchive(const MainHeaderSpec& main, const std::vector<MemoryEntry>& entries,
                                  bool withEndBlock) {
  // The layout is the marker, the main header, each entry's header directly followed by its packed
  // bytes, then the end block if asked for.
  std::vector<uint8_t> out = MarkerBytes();
  AppendBytes(&out, BuildMainHeader(main));
  for (const MemoryEntry& e : entries) {
    // Headers are built from their specs alone; nothing checks that packedSize matches the bytes
    // appended after them.
    AppendBytes(&out, BuildEntryHeader(e.header));
    AppendBytes(&out, e.packed);
  }
  if (withEndBlock) AppendBytes(&out, BuildEndHeader(EndHeaderSpec{}));
  return out;
}

namespace {

EntryHeaderSpec NamedHeader(const std::string& utf8Name, uint32_t dosTime) {
  EntryHeaderSpec h;
  // When NameFieldForPath rejects the name, its bytes go into the name field unchanged.
  if (!NameFieldForPath(utf8Name, &h.nameField, &h.unicodeName))
    h.nameField.assign(utf8Name.begin(), utf8Name.end());
  // Host 3, version 20 and method 0x30 are the defaults for a stored Unix entry.
  h.hostSystem = 3;
  h.dosTime = dosTime;
  h.minVersion = 20;
  h.method = 0x30;
  return h;
}

}  // namespace

MemoryEntry StoredEntry(const std::string& utf8Name, const std::vector<uint8_t>& data, uint32_t dosTime) {
  // The data is also the packed bytes, so packed and unpacked sizes are equal.
  MemoryEntry e{NamedHeader(utf8Name, dosTime), data};
  e.header.packedSize = data.size();
  e.header.unpackedSize = data.size();
  e.header.dataCrc = Crc32(data.data(), data.size());
  e.header.attributes = kUnixFileMode;
  return e;
}

MemoryEntry FolderEntry(const std::string& utf8Name, uint32_t dosTime) {
  // A folder carries no bytes; its sizes and CRC stay as the header spec's defaults leave them.
  MemoryEntry e{NamedHeader(utf8Name, dosTime), {}};
  e.header.flags |= kEntryDirectoryMask;
  e.header.attributes = kUnixFolderMode;
  return e;
}

MemoryEntry StoredServiceBlock(const std::string& name, const std::vector<uint8_t>& data,
                               uint32_t attributes) {
  MemoryEntry e;
  e.header.kind = kServiceKind;
  // A service block's name is written as raw bytes, without going through NameFieldForPath.
  e.header.nameField.assign(name.begin(), name.end());
  e.header.packedSize = data.size();
  e.header.unpackedSize = data.size();
  e.header.dataCrc = Crc32(data.data(), data.size());
  e.header.minVersion = 20;
  e.header.method = 0x30;
  // The caller's attributes mark the block's form, such as 0x01 for a UTF-16 comment.
  e.header.attributes = attributes;
  e.packed = data;
  return e;
}
