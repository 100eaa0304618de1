// Packing one walked item after another: the entry's header, its data read,
// compressed or stored, encrypted when a password is set.
#include "zubpak/create/entry_packer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>

#include "fs/file_stamp.h"
#include "platform/crc32.h"
#include "platform/error.h"
#include "platform/posix/file_time_posix.h"
#include "zubpak/create/archive_file.h"
#include "zubpak/create/piece_reader.h"
#include "zubpak/create/source_date.h"
#include "zubpak/encode/filter_choice.h"
#include "zubpak/encode/lz_compressor.h"
#include "zubpak/encode/ppmd_compressor.h"
#include "zubpak/format/encryption.h"
#include "zubpak/format/name_encoding.h"

namespace {

// Whether PPMd's coding of a file is worth taking over LZ's. PPMd decodes at
// 8-15 MB/s, the LZ decoder at 200-1,200, and each PPMd entry starts a model
// (about a third of a millisecond): the bytes PPMd saves must make up for the
// time it adds. They must be at least a twentieth of the file's size plus 256,
// which pays on downloads of up to about 5 Mbit/s (0.05 x 12 MB/s; the start
// is worth about 200 bytes there). On the installer benchmark's tree packed at
// level 5 file by file, PPMd wherever it was smaller gave 2.7% fewer bytes than
// LZ alone and decoding twelve times as long (15 MB of PPMd in 1,289 small
// files); by this rule the tree stays LZ, and text where PPMd saves much (a
// large text file of few words) still takes it.
bool PpmdPays(size_t size, size_t lzPacked, size_t ppmdPacked) {
  constexpr size_t kModelStartBytes = 256;
  return ppmdPacked < lzPacked && (lzPacked - ppmdPacked) * 20 >= size + 20 * kModelStartBytes;
}

// Files up to this size are read whole and packed every way worth trying;
// larger ones are packed as they are read, piece by piece.
constexpr uint64_t kWholeFileLimit = 8u << 20;
// From this size on the sizes are written in 64 bits from the start, so the
// header rewritten at the end keeps its size (packed data can grow a little).
constexpr uint64_t kForce64From = 0x70000000;

// The modification time of a file as the header stores it: DOS times reach
// from 1980 to 2107, and a time outside is clamped to the nearest end.
FileStamp HeaderStamp(const struct stat& st, bool* clamped) {
  FileStamp stamp = StampFromFileTime(TimespecToFileTime(ClampToSourceDate(st.st_mtim)));
  *clamped = stamp.year < 1980 || stamp.year > 2107;
  if (!*clamped) return stamp;
  const bool early = stamp.year < 1980;
  FileStamp end;
  end.year = early ? 1980 : 2107;
  end.month = early ? 1 : 12;
  end.day = early ? 1 : 31;
  end.hour = early ? 0 : 23;
  end.minute = early ? 0 : 59;
  end.second = early ? 0 : 58;
  return end;
}

}  // namespace

// The packed bytes of a streamed entry on their way out: encrypted when a
// password is set, counted as written.
struct EntryPacker::StreamOutput {
  ArchiveFile& out;
  ZubpakCipher* cipher;  // null: not encrypted
  std::vector<uint8_t> packed, sealed;
  uint64_t written = 0;

  bool Send(const uint8_t* data, size_t n) {
    if (cipher != nullptr) {
      sealed.clear();
      cipher->EncryptData(data, n, &sealed);
      data = sealed.data();
      n = sealed.size();
    }
    written += n;
    return out.Write(data, n);
  }
  // Sends what the compressor has packed so far.
  bool Emit() {
    bool good = Send(packed.data(), packed.size());
    packed.clear();
    return good;
  }
  bool FinishCipher() {
    if (cipher == nullptr) return true;
    sealed.clear();
    cipher->FinishData(&sealed);
    written += sealed.size();
    return out.Write(sealed);
  }
};

std::vector<uint8_t> EntryPacker::Seal(const std::vector<uint8_t>& header, const uint8_t* salt) {
  return SealedHeader(cipher, header, salt);
}

// A PPMd model started for this entry gets memory for what it will see:
// the group's data in a solid stream, else the file's.
void EntryPacker::SizeModel(const EntryHeaderSpec& spec, uint64_t size) {
  if (ppmd != nullptr && (spec.flags & kEntrySolid) == 0) ppmd->SizeFor(options.solid ? groupBytes : size);
}

bool EntryPacker::EncryptsData() const { return cipher != nullptr && cipher->EncryptsData(); }

// Packed data, encrypted in whole units when a password is set; the entry
// gets flag 0x0004, its salt and the padded packed size.
void EntryPacker::EncryptPacked(EntryHeaderSpec* spec, std::vector<uint8_t>* packed) {
  std::vector<uint8_t> sealed;
  cipher->BeginEntry(spec);
  cipher->EncryptData(packed->data(), packed->size(), &sealed);
  cipher->FinishData(&sealed);
  packed->swap(sealed);
  spec->packedSize = packed->size();
  if (spec->packedSize >= 0x7FFFFFFF) spec->force64 = true;
}

void EntryPacker::Warn(const std::string& path, const char* what) {
  messages += "zubpak: " + path + ": " + what + "\n";
  if (exitCode == 0) exitCode = Warning;
}

void EntryPacker::Error(const std::string& path, const char* what, int code) {
  messages += "zubpak: " + path + ": " + what + "\n";
  if (exitCode == 0 || exitCode == Warning) exitCode = code;
}

bool EntryPacker::Header(EntryHeaderSpec* spec, const std::string& name, const struct stat& st) {
  if (name.find('\\') != std::string::npos) {
    Error(name, "the name holds a backslash, which archives take as a folder separator; not stored", OpenError);
    return false;
  }
  bool unicode = false;
  if (!NameFieldForPath(name, &spec->nameField, &unicode)) {
    Error(name, "the name is not valid UTF-8; not stored", OpenError);
    return false;
  }
  spec->unicodeName = unicode;
  spec->hostSystem = 3;
  spec->attributes = uint32_t(st.st_mode);
  spec->minVersion = 29;
  spec->method = 0x30;
  if (options.solid && (entries > 0 || !firstGroup)) spec->flags |= kEntrySolid;
  bool clamped = false;
  FileStamp stamp = HeaderStamp(st, &clamped);
  if (clamped) Warn(name, "modification time outside 1980-2107; clamped");
  SetEntryTime(spec, kModifiedTime, stamp);
  return true;
}

void EntryPacker::Folder(const std::string& name, const struct stat& st) {
  EntryHeaderSpec spec;
  if (!Header(&spec, name, st)) return;
  spec.flags |= kEntryDirectoryMask;
  if (!out.Write(Seal(BuildEntryHeader(spec)))) writeFailed = true;
  blocks.push_back({spec, out.Position(), 0, false});
  ++entries;
}

void EntryPacker::File(const std::string& name, const std::string& path, const struct stat& st) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Error(path, strerror(errno), OpenError);
    return;
  }
  EntryHeaderSpec spec;
  if (!Header(&spec, name, st)) {
    close(fd);
    return;
  }
  uint64_t size = uint64_t(st.st_size);
  if ((compressor != nullptr || ppmd != nullptr) && size > 0) {
    // Stored entries leave the decoder as it is: the first packed entry of
    // a group starts the stream afresh, as its compressor does.
    if (!packedData) spec.flags &= uint16_t(~kEntrySolid);
    packedData = true;
    if (size <= kWholeFileLimit) {
      Compressed(path, fd, spec);
      return;
    }
    switch (Streamed(path, fd, spec, size)) {
      case StreamResult::Done: return;
      case StreamResult::Failed: close(fd); return;
      case StreamResult::Store: break;  // rewound: stored below
    }
  }
  Stored(path, fd, spec, size);
}

void EntryPacker::FinishEntry(const std::string& path, uint64_t headerAt, size_t headerSize,
                              const EntryHeaderSpec& spec, const uint8_t* headerSalt, bool encrypted) {
  std::vector<uint8_t> final = Seal(BuildEntryHeader(spec), headerSalt);
  if (final.size() != headerSize) {
    Error(path, "the file grew past 2 GiB while it was read", FatalError);
    writeFailed = true;
    return;
  }
  if (!out.WriteAt(headerAt, final)) writeFailed = true;
  blocks.push_back({spec, headerAt + final.size(), spec.packedSize, encrypted});
  ++entries;
}

// A file stored as it is read, encrypted on the way when a password is set.
// Closes fd.
void EntryPacker::Stored(const std::string& path, int fd, EntryHeaderSpec spec, uint64_t size) {
  spec.force64 = size >= 0x7FFFFFFF;
  spec.packedSize = spec.unpackedSize = size;
  uint8_t headerSalt[8];
  ZubpakCipher::NewSalt(headerSalt);
  const bool encrypt = EncryptsData();
  if (encrypt) {
    cipher->BeginEntry(&spec);
    spec.packedSize = ZubpakCipher::PaddedSize(size);
  }
  const uint64_t headerAt = out.Position();
  const std::vector<uint8_t> header = Seal(BuildEntryHeader(spec), headerSalt);
  if (!out.Write(header)) {
    close(fd);
    writeFailed = true;
    return;
  }
  StreamOutput output{out, encrypt ? cipher : nullptr, {}, {}};
  std::vector<uint8_t> buffer(1 << 20);
  uint32_t crc = 0xFFFFFFFF;
  uint64_t done = 0;
  for (;;) {
    ssize_t r = read(fd, buffer.data(), buffer.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      Error(path, strerror(errno), FatalError);
      break;
    }
    if (r == 0) break;
    crc = Crc32Update(crc, buffer.data(), size_t(r));
    if (options.onRead) options.onRead(uint64_t(r));
    if (!output.Send(buffer.data(), size_t(r))) {
      writeFailed = true;
      close(fd);
      return;
    }
    done += uint64_t(r);
  }
  close(fd);
  if (done != size) Warn(path, "the file changed while it was read");
  spec.packedSize = spec.unpackedSize = done;
  if (encrypt) {
    if (!output.FinishCipher()) {
      writeFailed = true;
      return;
    }
    spec.packedSize = ZubpakCipher::PaddedSize(done);
  }
  spec.dataCrc = ~crc;
  FinishEntry(path, headerAt, header.size(), spec, headerSalt, encrypt);
}

// A file larger than kWholeFileLimit, packed as it is read, piece by piece:
// the header goes first with room for its final sizes and is written again
// at the end. Outside solid archives a file that did not shrink is rewound
// and stored instead. Closes fd unless the result is Failed or Store.
EntryPacker::StreamResult EntryPacker::Streamed(const std::string& path, int fd, EntryHeaderSpec spec,
                                                uint64_t size) {
  const bool solidEntry = (spec.flags & kEntrySolid) != 0;
  const bool encrypt = EncryptsData();
  spec.minVersion = 29;
  spec.method = uint8_t(0x30 + options.level);
  spec.unpackedSize = size;
  spec.packedSize = size;
  spec.force64 = size >= kForce64From;  // the header keeps its size when rewritten
  uint8_t headerSalt[8];
  ZubpakCipher::NewSalt(headerSalt);
  if (encrypt) cipher->BeginEntry(&spec);
  const uint64_t headerAt = out.Position();
  const std::vector<uint8_t> header = Seal(BuildEntryHeader(spec), headerSalt);
  if (!out.Write(header)) {
    writeFailed = true;
    return StreamResult::Failed;
  }
  SizeModel(spec, size);
  if (compressor != nullptr) compressor->Begin(solidEntry);
  else ppmd->Begin(solidEntry);
  StreamOutput output{out, encrypt ? cipher : nullptr, {}, {}};
  uint32_t crc = 0xFFFFFFFF;
  uint64_t done = 0;
  if (!PackPieces(path, fd, &crc, &done, &output)) {
    writeFailed = true;
    return StreamResult::Failed;
  }
  if (compressor != nullptr) compressor->Finish(&output.packed);
  else ppmd->Finish(&output.packed);
  if (!output.Emit() || !output.FinishCipher()) {
    writeFailed = true;
    return StreamResult::Failed;
  }
  if (!options.solid && output.written >= done) {
    // Not smaller: stored instead, read again from the start.
    if (!out.Truncate(headerAt) || lseek(fd, 0, SEEK_SET) != 0) {
      writeFailed = true;
      return StreamResult::Failed;
    }
    return StreamResult::Store;
  }
  if (done != size) Warn(path, "the file changed while it was read");
  close(fd);
  spec.packedSize = output.written;
  spec.unpackedSize = done;
  spec.dataCrc = ~crc;
  FinishEntry(path, headerAt, header.size(), spec, headerSalt, encrypt);
  return StreamResult::Done;
}

// The pieces of a streamed file through the compressor, each sent out as soon
// as it is packed. Reading a piece, its checksum and its filter go on beside
// the packing of the piece before when a second thread is allowed; the pieces
// and the choices are the same either way. False on a write error.
bool EntryPacker::PackPieces(const std::string& path, int fd, uint32_t* crc, uint64_t* done,
                             StreamOutput* output) {
  PieceReader reader(fd, options.filters && compressor != nullptr, crc);
  Piece pieces[2];
  int current = 0;
  reader.Next(&pieces[0]);
  for (;;) {
    Piece& piece = pieces[current];
    if (piece.readError) Error(path, piece.error.c_str(), FatalError);
    if (piece.size == 0) return true;
    const bool last = piece.readError || piece.size < kStreamPiece;
    std::future<void> next;
    if (!last) {
      Piece* following = &pieces[1 - current];
      if (threads > 1) next = std::async(std::launch::async, [&reader, following] { reader.Next(following); });
      else reader.Next(following);
    }
    if (compressor == nullptr) {
      ppmd->Feed(piece.data.data(), piece.size, &output->packed);
    } else if (piece.filtered) {
      for (FilterBlockSpec& block : piece.plan.blocks) block.position += *done;
      compressor->AddFilterBlocks(std::move(piece.plan.blocks));
      compressor->Feed(piece.plan.data.data(), piece.plan.data.size(), &output->packed);
    } else {
      compressor->Feed(piece.data.data(), piece.size, &output->packed);
    }
    *done += piece.size;
    const bool good = output->Emit();
    if (next.valid()) next.wait();
    if (!good) return false;
    if (last) return true;
    current = 1 - current;
  }
}

// A file packed with the LZ or PPMd compressor: read whole, then packed.
// Outside solid archives a file that does not shrink is stored instead.
// Closes fd.
void EntryPacker::Compressed(const std::string& path, int fd, EntryHeaderSpec spec) {
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t r = read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      Error(path, strerror(errno), FatalError);
      break;
    }
    if (r == 0) break;
    data.insert(data.end(), chunk, chunk + r);
    if (options.onRead) options.onRead(uint64_t(r));
  }
  close(fd);
  const bool solidEntry = (spec.flags & kEntrySolid) != 0;
  SizeModel(spec, data.size());
  std::vector<uint8_t> packed = PackWhole(data, solidEntry);
  spec.minVersion = 29;
  spec.method = uint8_t(0x30 + options.level);
  if (!options.solid && packed.size() >= data.size()) {
    packed = data;
    spec.method = 0x30;
  }
  spec.packedSize = packed.size();
  spec.unpackedSize = data.size();
  spec.force64 = std::max(spec.packedSize, spec.unpackedSize) >= 0x7FFFFFFF;
  spec.dataCrc = ~Crc32Update(0xFFFFFFFF, data.data(), data.size());
  if (EncryptsData()) EncryptPacked(&spec, &packed);
  if (!out.Write(Seal(BuildEntryHeader(spec)))) {
    writeFailed = true;
    return;
  }
  blocks.push_back({spec, out.Position(), packed.size(), EncryptsData()});
  if (!out.Write(packed)) {
    writeFailed = true;
    return;
  }
  ++entries;
}

// The smallest packing of a whole file by the compressors in use.
std::vector<uint8_t> EntryPacker::PackWhole(const std::vector<uint8_t>& data, bool solidEntry) {
  std::vector<uint8_t> packed = compressor == nullptr
                                    ? ppmd->Compress(data.data(), data.size(), solidEntry)
                                    : CompressWithFilters(compressor, data.data(), data.size(), solidEntry,
                                                          options.solid, options.filters);
  // Level 5 outside solid archives: an entry takes PPMd where the bytes it
  // saves pay for its slower decoding (entries are independent there, so
  // either coding can follow). Not tried where even an empty PPMd coding
  // would not pay (small files, and files LZ packs to little).
  if (compressor != nullptr && ppmd != nullptr && !options.solid && PpmdPays(data.size(), packed.size(), 0)) {
    std::vector<uint8_t> alternative = ppmd->Compress(data.data(), data.size(), false);
    if (PpmdPays(data.size(), packed.size(), alternative.size())) packed.swap(alternative);
  }
  return packed;
}
