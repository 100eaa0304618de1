// EntryPacker: packs a run of walked items into one output file, header and
// packed data for each, in archive order. Small files are read whole and packed
// every way worth trying; larger ones are packed as they are read, piece by
// piece, with the header written first and again at the end with the final
// sizes. Outside solid archives a file that does not shrink is stored. Messages
// are kept for the caller to print in archive order.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zubpak/create/create.h"
#include "zubpak/format/raw_header_writer.h"
#include "zubpak/format/volume_split.h"

class ArchiveFile;
class LzCompressor;
class PpmCompressor;
class ZubpakCipher;

struct EntryPacker {
  EntryPacker(const CreateOptions& options, ArchiveFile& out) : options(options), out(out) {}

  const CreateOptions& options;
  ArchiveFile& out;
  // Set by the caller before the first item.
  bool firstGroup = true;              // the items begin the archive
  uint64_t groupBytes = 0;             // the file data of the items, for sizing a PPMd model
  LzCompressor* compressor = nullptr;  // none: data is stored
  PpmCompressor* ppmd = nullptr;       // --method ppmd; with LZ at level 5 (not solid), tried as well
  ZubpakCipher* cipher = nullptr;      // none: nothing is encrypted
  int threads = 1;
  // What packing came to.
  int exitCode = 0;
  int entries = 0;
  bool writeFailed = false;
  std::string messages = {};
  std::vector<ArchiveBlock> blocks = {};  // what was written, for splitting into volumes

  void Folder(const std::string& name, const struct stat& st);
  void File(const std::string& name, const std::string& path, const struct stat& st);

 private:
  enum class StreamResult { Done, Failed, Store };
  // The bytes one streamed entry sends out, encrypted when a password is set.
  struct StreamOutput;

  bool packedData = false;  // the compressor has seen data: a solid entry can continue it

  std::vector<uint8_t> Seal(const std::vector<uint8_t>& header, const uint8_t* salt = nullptr);
  void SizeModel(const EntryHeaderSpec& spec, uint64_t size);
  bool EncryptsData() const;
  void EncryptPacked(EntryHeaderSpec* spec, std::vector<uint8_t>* packed);
  void Warn(const std::string& path, const char* what);
  void Error(const std::string& path, const char* what, int code);
  bool Header(EntryHeaderSpec* spec, const std::string& name, const struct stat& st);
  // The header rewritten over the one written first, now with its final sizes
  // and CRC; the entry is then complete.
  void FinishEntry(const std::string& path, uint64_t headerAt, size_t headerSize, const EntryHeaderSpec& spec,
                   const uint8_t* headerSalt, bool encrypted);
  void Stored(const std::string& path, int fd, EntryHeaderSpec spec, uint64_t size);
  StreamResult Streamed(const std::string& path, int fd, EntryHeaderSpec spec, uint64_t size);
  bool PackPieces(const std::string& path, int fd, uint32_t* crc, uint64_t* done, StreamOutput* output);
  void Compressed(const std::string& path, int fd, EntryHeaderSpec spec);
  std::vector<uint8_t> PackWhole(const std::vector<uint8_t>& data, bool solidEntry);
};
