// Archive creation. Paths are stored as given, relative, like tar; folders come
// after their contents, so a folder's time, set when its entry is met, is not
// changed by files made in it afterwards. The archive is written to a temporary
// name beside the target and renamed into place only when complete.
#include "zubpak/create.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <future>
#include <thread>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "fs/file_stamp.h"
#include "platform/crc32.h"
#include "platform/error.h"
#include "zubpak/comment_writer.h"
#include "zubpak/encryption.h"
#include "zubpak/filter_choice.h"
#include "zubpak/filter_planner.h"
#include "zubpak/format_writer.h"
#include "zubpak/lz_encoder.h"
#include "zubpak/messages.h"
#include "zubpak/ppmd_compressor.h"
#include "zubpak/name_encoding.h"
#include "zubpak/unfinished_files.h"
#include "zubpak/volume_split.h"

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

constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601 to 1970 in 100 ns
// Files up to this size are read whole and packed every way worth trying;
// larger ones are packed as they are read, piece by piece.
constexpr uint64_t kWholeFileLimit = 8u << 20;
// A piece of a larger file: whole x86 filter blocks, so pieces filter as the
// whole file would.
constexpr size_t kStreamPiece = 16 * kX86FilterBlock;
// From this size on the sizes are written in 64 bits from the start, so the
// header rewritten at the end keeps its size (packed data can grow a little).
constexpr uint64_t kForce64From = 0x70000000;
// Machine code has a near call every 70 to 300 bytes; symbol tables and data
// in an executable have far fewer (measured on a large shared library).
constexpr size_t kCodeCallSpacing = 512;

// Near calls with an offset within 16 MB either way.
size_t NearCalls(const uint8_t* data, size_t size) {
  size_t calls = 0;
  for (size_t i = 0; i + 5 <= size; ++i)
    if (data[i] == 0xE8 && (data[i + 4] == 0 || data[i + 4] == 0xFF)) ++calls;
  return calls;
}

class ArchiveFile {
 public:
  ~ArchiveFile() {
    if (fd_ >= 0) {
      close(fd_);
      DropUnfinished(temp_);
    }
  }
  // The archive's temporary file; with a suffix, the temporary file of one
  // group of entries packed beside the others.
  bool Open(const std::string& target, const std::string& suffix = "") {
    temp_ = target + ".zubpak-tmp" + suffix;
    fd_ = OpenUnfinished(temp_, O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fprintf(stderr, "zubpak: cannot create %s: %s\n", temp_.c_str(), strerror(errno));
    return fd_ >= 0;
  }
  bool Write(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Fail();
      p += w;
      n -= size_t(w);
      position_ += uint64_t(w);
    }
    return true;
  }
  bool Write(const std::vector<uint8_t>& v) { return Write(v.data(), v.size()); }
  bool WriteAt(uint64_t at, const std::vector<uint8_t>& v) {
    if (pwrite(fd_, v.data(), v.size(), off_t(at)) != ssize_t(v.size())) return Fail();
    return true;
  }
  uint64_t Position() const { return position_; }
  // Drops everything from `at` on, to write it again.
  bool Truncate(uint64_t at) {
    if (ftruncate(fd_, off_t(at)) != 0 || lseek(fd_, off_t(at), SEEK_SET) != off_t(at)) return Fail();
    position_ = at;
    return true;
  }
  const std::string& TempName() const { return temp_; }
  // Appends everything written here to `to`; false (with the message) on a
  // read or write error.
  bool CopyTo(ArchiveFile& to) {
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t at = 0; at < position_;) {
      ssize_t r = pread(fd_, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), position_ - at)), off_t(at));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        fprintf(stderr, "zubpak: read error in %s: %s\n", temp_.c_str(), r < 0 ? strerror(errno) : "cut short");
        return false;
      }
      if (!to.Write(buffer.data(), size_t(r))) return false;
      at += uint64_t(r);
    }
    return true;
  }
  bool Finish(const std::string& target, bool executable) {
    if (fsync(fd_) != 0 && errno != EINVAL) return Fail();
    if (executable) fchmod(fd_, 0755);
    if (close(fd_) != 0) {
      fd_ = -1;
      DropUnfinished(temp_);
      return false;
    }
    fd_ = -1;
    if (!CommitUnfinished(temp_, target)) {
      fprintf(stderr, "zubpak: cannot write %s: %s\n", target.c_str(), strerror(errno));
      DropUnfinished(temp_);
      return false;
    }
    return true;
  }

 private:
  bool Fail() {
    fprintf(stderr, "zubpak: write error in %s: %s\n", temp_.c_str(), strerror(errno));
    return false;
  }
  int fd_ = -1;
  std::string temp_;
  uint64_t position_ = 0;
};

// One piece of a large file as read, with its filter when one pays.
struct Piece {
  std::vector<uint8_t> data;
  size_t size = 0;
  bool readError = false;
  std::string error;
  bool filtered = false;
  FilterPlan plan;  // positions from the piece's start
};

// Reads a file piece by piece, keeps its checksum and picks each piece's
// filter: x86 for the code of an executable (the file's first piece tells
// whether it is one and, from its headers, where the code lies; without them,
// the pieces dense with near calls), delta where the planner is confident.
class PieceReader {
 public:
  PieceReader(int fd, bool filters, uint32_t* crc) : fd_(fd), filters_(filters), crc_(crc) {}
  void Next(Piece* piece) {
    piece->data.resize(kStreamPiece);
    piece->size = 0;
    piece->readError = false;
    piece->filtered = false;
    piece->plan = FilterPlan();
    while (piece->size < kStreamPiece) {
      ssize_t r = read(fd_, piece->data.data() + piece->size, kStreamPiece - piece->size);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        piece->readError = true;
        piece->error = strerror(errno);
      }
      if (r <= 0) break;
      piece->size += size_t(r);
    }
    const uint8_t* data = piece->data.data();
    const size_t size = piece->size;
    *crc_ = Crc32Update(*crc_, data, size);
    if (offset_ == 0) {
      executable_ = IsX86Executable(data, size);
      codeKnown_ = executable_ && X86CodeRange(data, size, &codeBegin_, &codeEnd_);
    }
    if (filters_ && codeKnown_) {
      // The part of the code in this piece, as the whole file would be filtered.
      const uint64_t from = std::max(codeBegin_, offset_), to = std::min(codeEnd_, offset_ + size);
      if (from < to) {
        const size_t at = size_t(from - offset_), end = size_t(to - offset_);
        piece->filtered = true;
        piece->plan = X86Plan(data, size, false, offset_, at, end);
      }
    } else if (filters_ && executable_) {
      // Code sections only: symbol tables, strings and data of the same file
      // pack worse filtered.
      piece->filtered = NearCalls(data, size) * kCodeCallSpacing >= size;
      if (piece->filtered) piece->plan = X86Plan(data, size, false, offset_);
    } else if (filters_) {
      for (FilterPlan& candidate : FilterCandidates(data, size))
        if (candidate.confident) {
          piece->plan = std::move(candidate);
          piece->filtered = true;
          break;
        }
    }
    offset_ += size;
  }

 private:
  int fd_;
  bool filters_;
  uint32_t* crc_;
  uint64_t offset_ = 0;
  bool executable_ = false;
  bool codeKnown_ = false;
  uint64_t codeBegin_ = 0, codeEnd_ = 0;
};

// A header as written: with encrypted headers, its own salt and the header
// encrypted in whole units. A header rewritten in place passes the salt it
// was first written with, which keeps its size.
std::vector<uint8_t> Sealed(const ZubpakCipher* cipher, const std::vector<uint8_t>& header,
                            const uint8_t* salt = nullptr) {
  if (cipher == nullptr || !cipher->EncryptsHeaders()) return header;
  uint8_t fresh[8];
  if (salt == nullptr) {
    ZubpakCipher::NewSalt(fresh);
    salt = fresh;
  }
  return cipher->SealHeader(header, salt);
}

// One entry to store, as the walk found it, in archive order.
struct Item {
  std::string name;  // as stored
  std::string path;  // where it is read
  struct stat st;
  bool folder = false;
};

// Packs a run of items into `out`: their headers and packed data. Messages
// are kept in `messages` for the caller to print in archive order.
struct Walker {
  const CreateOptions& options;
  ArchiveFile& out;
  int exitCode = 0;
  int entries = 0;
  bool writeFailed = false;
  std::string messages = {};
  bool firstGroup = true;  // the items begin the archive
  bool packedData = false; // the compressor has seen data: a solid entry can continue it
  uint64_t groupBytes = 0;  // the file data of the items, for sizing a PPMd model
  LzCompressor* compressor = nullptr;  // none: data is stored
  PpmCompressor* ppmd = nullptr;       // --method ppmd; with LZ at level 5 (not solid), tried as well
  std::vector<ArchiveBlock> blocks = {};  // what was written, for splitting into volumes
  ZubpakCipher* cipher = nullptr;      // none: nothing is encrypted
  int threads = 1;

  std::vector<uint8_t> Seal(const std::vector<uint8_t>& header, const uint8_t* salt = nullptr) {
    return Sealed(cipher, header, salt);
  }
  // A PPMd model started for this entry gets memory for what it will see:
  // the group's data in a solid stream, else the file's.
  void SizeModel(const EntryHeaderSpec& spec, uint64_t size) {
    if (ppmd != nullptr && (spec.flags & kEntrySolid) == 0) ppmd->SizeFor(options.solid ? groupBytes : size);
  }
  bool EncryptsData() const { return cipher != nullptr && cipher->EncryptsData(); }
  // Packed data, encrypted in whole units when a password is set; the entry
  // gets flag 0x0004, its salt and the padded packed size.
  void EncryptPacked(EntryHeaderSpec* spec, std::vector<uint8_t>* packed) {
    std::vector<uint8_t> sealed;
    cipher->BeginEntry(spec);
    cipher->EncryptData(packed->data(), packed->size(), &sealed);
    cipher->FinishData(&sealed);
    packed->swap(sealed);
    spec->packedSize = packed->size();
    if (spec->packedSize >= 0x7FFFFFFF) spec->force64 = true;
  }

  void Warn(const std::string& path, const char* what) {
    messages += "zubpak: " + path + ": " + what + "\n";
    if (exitCode == 0) exitCode = Warning;
  }
  void Error(const std::string& path, const char* what, int code) {
    messages += "zubpak: " + path + ": " + what + "\n";
    if (exitCode == 0 || exitCode == Warning) exitCode = code;
  }

  bool Header(EntryHeaderSpec* spec, const std::string& name, const struct stat& st) {
    if (name.find('\\') != std::string::npos) {
      Error(name, "the name holds a backslash, which archives take as a folder separator; not stored",
            OpenError);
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
    uint64_t ft = uint64_t(int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100) + kEpochDelta;
    FileStamp stamp = StampFromFileTime(ft);
    if (stamp.year < 1980 || stamp.year > 2107) {
      Warn(name, "modification time outside 1980-2107; clamped");
      FileStamp clamped;
      clamped.year = stamp.year < 1980 ? 1980 : 2107;
      clamped.month = stamp.year < 1980 ? 1 : 12;
      clamped.day = stamp.year < 1980 ? 1 : 31;
      clamped.hour = stamp.year < 1980 ? 0 : 23;
      clamped.minute = stamp.year < 1980 ? 0 : 59;
      clamped.second = stamp.year < 1980 ? 0 : 58;
      stamp = clamped;
    }
    SetEntryTime(spec, kModifiedTime, stamp);
    return true;
  }

  void Folder(const std::string& name, const struct stat& st) {
    EntryHeaderSpec spec;
    if (!Header(&spec, name, st)) return;
    spec.flags |= kEntryDirectoryMask;
    if (!out.Write(Seal(BuildEntryHeader(spec)))) writeFailed = true;
    blocks.push_back({spec, out.Position(), 0, false});
    ++entries;
  }

  void File(const std::string& name, const std::string& path, const struct stat& st) {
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
    spec.force64 = size >= 0x7FFFFFFF;
    spec.packedSize = spec.unpackedSize = size;
    uint8_t headerSalt[8];
    ZubpakCipher::NewSalt(headerSalt);
    bool encrypt = EncryptsData();
    if (encrypt) {
      cipher->BeginEntry(&spec);
      spec.packedSize = ZubpakCipher::PaddedSize(size);
    }
    std::vector<uint8_t> sealed;  // encrypted data on its way out
    uint64_t headerAt = out.Position();
    std::vector<uint8_t> header = Seal(BuildEntryHeader(spec), headerSalt);
    if (!out.Write(header)) {
      close(fd);
      writeFailed = true;
      return;
    }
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
      if (encrypt) {
        sealed.clear();
        cipher->EncryptData(buffer.data(), size_t(r), &sealed);
      }
      if (encrypt ? !out.Write(sealed) : !out.Write(buffer.data(), size_t(r))) {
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
      sealed.clear();
      cipher->FinishData(&sealed);
      if (!out.Write(sealed)) {
        writeFailed = true;
        return;
      }
      spec.packedSize = ZubpakCipher::PaddedSize(done);
    }
    spec.dataCrc = ~crc;
    std::vector<uint8_t> final = Seal(BuildEntryHeader(spec), headerSalt);
    if (final.size() != header.size()) {
      Error(path, "the file grew past 2 GiB while it was read", FatalError);
      writeFailed = true;
      return;
    }
    if (!out.WriteAt(headerAt, final)) writeFailed = true;
    blocks.push_back({spec, headerAt + final.size(), spec.packedSize, encrypt});
    ++entries;
  }

  enum class StreamResult { Done, Failed, Store };

  // A file larger than kWholeFileLimit, packed as it is read, piece by piece:
  // the header goes first with room for its final sizes and is written again
  // at the end. Filters are chosen for each piece from its data (x86 for
  // executables, told by the file's first piece; delta where the planner is
  // confident). Outside solid archives a file that did not shrink is rewound
  // and stored instead.
  StreamResult Streamed(const std::string& path, int fd, EntryHeaderSpec spec, uint64_t size) {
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
    std::vector<uint8_t> header = Seal(BuildEntryHeader(spec), headerSalt);
    if (!out.Write(header)) {
      writeFailed = true;
      return StreamResult::Failed;
    }
    SizeModel(spec, size);
    if (compressor != nullptr) compressor->Begin(solidEntry);
    else ppmd->Begin(solidEntry);
    std::vector<uint8_t> packed, sealed;
    uint32_t crc = 0xFFFFFFFF;
    uint64_t done = 0, written = 0;
    auto emit = [&]() {
      const std::vector<uint8_t>* bytes = &packed;
      if (encrypt) {
        sealed.clear();
        cipher->EncryptData(packed.data(), packed.size(), &sealed);
        bytes = &sealed;
      }
      written += bytes->size();
      bool good = out.Write(*bytes);
      packed.clear();
      return good;
    };
    // Reading a piece, its checksum and its filter go on beside the packing
    // of the piece before when a second thread is allowed; the pieces and
    // the choices are the same either way.
    PieceReader reader(fd, options.filters && compressor != nullptr, &crc);
    Piece pieces[2];
    int current = 0;
    reader.Next(&pieces[0]);
    for (;;) {
      Piece& piece = pieces[current];
      if (piece.readError) Error(path, piece.error.c_str(), FatalError);
      if (piece.size == 0) break;
      const bool last = piece.readError || piece.size < kStreamPiece;
      std::future<void> next;
      if (!last) {
        Piece* following = &pieces[1 - current];
        if (threads > 1) next = std::async(std::launch::async, [&reader, following] { reader.Next(following); });
        else reader.Next(following);
      }
      if (compressor == nullptr) {
        ppmd->Feed(piece.data.data(), piece.size, &packed);
      } else if (piece.filtered) {
        for (FilterBlockSpec& block : piece.plan.blocks) block.position += done;
        compressor->AddFilterBlocks(std::move(piece.plan.blocks));
        compressor->Feed(piece.plan.data.data(), piece.plan.data.size(), &packed);
      } else {
        compressor->Feed(piece.data.data(), piece.size, &packed);
      }
      done += piece.size;
      bool good = emit();
      if (next.valid()) next.wait();
      if (!good) {
        writeFailed = true;
        return StreamResult::Failed;
      }
      if (last) break;
      current = 1 - current;
    }
    if (compressor != nullptr) compressor->Finish(&packed);
    else ppmd->Finish(&packed);
    if (!emit()) {
      writeFailed = true;
      return StreamResult::Failed;
    }
    if (encrypt) {
      sealed.clear();
      cipher->FinishData(&sealed);
      written += sealed.size();
      if (!out.Write(sealed)) {
        writeFailed = true;
        return StreamResult::Failed;
      }
    }
    if (!options.solid && written >= done) {
      // Not smaller: stored instead, read again from the start.
      if (!out.Truncate(headerAt) || lseek(fd, 0, SEEK_SET) != 0) {
        writeFailed = true;
        return StreamResult::Failed;
      }
      return StreamResult::Store;
    }
    if (done != size) Warn(path, "the file changed while it was read");
    close(fd);
    spec.packedSize = written;
    spec.unpackedSize = done;
    spec.dataCrc = ~crc;
    std::vector<uint8_t> final = Seal(BuildEntryHeader(spec), headerSalt);
    if (final.size() != header.size()) {
      Error(path, "the file grew past 2 GiB while it was read", FatalError);
      writeFailed = true;
      return StreamResult::Done;
    }
    if (!out.WriteAt(headerAt, final)) writeFailed = true;
    blocks.push_back({spec, headerAt + final.size(), spec.packedSize, encrypt});
    ++entries;
    return StreamResult::Done;
  }

  // A file packed with the LZ or PPMd compressor: read whole, then packed. Outside solid
  // archives a file that does not shrink is stored instead.
  void Compressed(const std::string& path, int fd, EntryHeaderSpec spec) {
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
    bool solidEntry = (spec.flags & kEntrySolid) != 0;
    SizeModel(spec, data.size());
    std::vector<uint8_t> packed = compressor == nullptr ? ppmd->Compress(data.data(), data.size(), solidEntry)
                                                  : CompressWithFilters(compressor, data.data(), data.size(), solidEntry,
                                                                        options.solid, options.filters);
    // Level 5 outside solid archives: an entry takes PPMd where the bytes it
    // saves pay for its slower decoding (entries are independent there, so
    // either coding can follow).
    // Not tried where even an empty PPMd coding would not pay (small files,
    // and files LZ packs to little).
    if (compressor != nullptr && ppmd != nullptr && !options.solid && PpmdPays(data.size(), packed.size(), 0)) {
      std::vector<uint8_t> alternative = ppmd->Compress(data.data(), data.size(), false);
      if (PpmdPays(data.size(), packed.size(), alternative.size())) packed.swap(alternative);
    }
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
};

// The walk: every item to store, in archive order (a folder after its
// contents), with what cannot be stored reported at once.
struct Collector {
  std::vector<std::pair<dev_t, ino_t>> openFolders;
  std::vector<std::pair<dev_t, ino_t>> outputs;  // the archive being written, or the one it replaces
  std::vector<Item> items;
  int exitCode = 0;

  bool IsOutput(const struct stat& st) const {
    return std::find(outputs.begin(), outputs.end(), std::make_pair(st.st_dev, st.st_ino)) != outputs.end();
  }
  void Warn(const std::string& path, const char* what) {
    fprintf(stderr, "zubpak: %s: %s\n", path.c_str(), what);
    if (exitCode == 0) exitCode = Warning;
  }
  void Error(const std::string& path, const char* what, int code) {
    fprintf(stderr, "zubpak: %s: %s\n", path.c_str(), what);
    if (exitCode == 0 || exitCode == Warning) exitCode = code;
  }

  void Walk(const std::string& name, const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      Error(path, strerror(errno), OpenError);
      return;
    }
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
      Warn(path, "dangling symbolic link; skipped");
      return;
    }
    if (IsOutput(st)) return;  // the archive being written, or the one it replaces
    std::string base = name.substr(name.rfind('/') + 1);
    if (strncasecmp(base.c_str(), "__zub_", 6) == 0) {
      Warn(path, "names beginning with __zub_ are reserved and never extracted; skipped");
      return;
    }
    if (S_ISREG(st.st_mode)) {
      items.push_back({name, path, st, false});
    } else if (S_ISDIR(st.st_mode)) {
      auto id = std::make_pair(st.st_dev, st.st_ino);
      if (std::find(openFolders.begin(), openFolders.end(), id) != openFolders.end()) {
        Error(path, "symbolic link loop; not followed", OpenError);
        return;
      }
      DIR* dir = opendir(path.c_str());
      if (dir == nullptr) {
        Error(path, strerror(errno), OpenError);
        return;
      }
      std::vector<std::string> names;
      while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      closedir(dir);
      std::sort(names.begin(), names.end());
      openFolders.push_back(id);
      for (const auto& n : names) Walk(name + "/" + n, path + "/" + n);
      openFolders.pop_back();
      items.push_back({name, path, st, true});
    } else {
      Warn(path, "not a regular file or folder; skipped");
    }
  }
};

// The stored name of a command-line path: relative, without "." components or
// trailing slashes. Empty when the path is absolute or climbs with "..".
std::string StoredName(const std::string& path, const char** why) {
  if (!path.empty() && path[0] == '/') {
    *why = "absolute paths are not stored; give a relative path";
    return "";
  }
  std::string result;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      *why = "paths with \"..\" are not stored";
      return "";
    }
    if (!part.empty() && part != ".") result += (result.empty() ? "" : "/") + part;
    i = j + 1;
  }
  if (result.empty()) *why = "nothing to store under this name (use the folder's contents)";
  return result;
}

// A run of items packed on its own: a group of a solid stream starts the
// stream afresh, so groups can be packed at once on several threads and the
// archive is the same whatever their number. Each group's output goes to a
// temporary file of its own (the first group's straight into the archive) and
// is appended in order.
struct Group {
  size_t begin = 0, end = 0;  // items
  uint64_t bytes = 0;         // their file data
  std::unique_ptr<ArchiveFile> file;
  std::vector<ArchiveBlock> blocks;  // data offsets within the group's output
  std::string messages = {};
  int exitCode = 0;
  int entries = 0;
  bool writeFailed = false;
  bool done = false;
};

// A solid stream is cut before the first file after this much data. Cut
// streams lose the matches that would reach back over the cut: measured on a
// mixed 47 MB tree, 16 MB groups packed no larger than one stream (8 and 12
// MB groups: 1.4% larger, the cut falling inside runs of similar headers).
constexpr uint64_t kSolidGroupBytes = 16u << 20;
// Outside solid streams entries are independent: a group is only a share of
// the work.
constexpr uint64_t kLooseGroupBytes = 2u << 20;

std::vector<Group> MakeGroups(const std::vector<Item>& items, bool solid, uint64_t groupBytes) {
  std::vector<Group> groups;
  const uint64_t limit = groupBytes > 0 ? groupBytes : solid ? kSolidGroupBytes : kLooseGroupBytes;
  uint64_t bytes = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (groups.empty() || (!items[i].folder && bytes >= limit)) {
      if (!groups.empty()) groups.back().end = i;
      groups.emplace_back();
      groups.back().begin = i;
      bytes = 0;
    }
    if (!items[i].folder) {
      bytes += uint64_t(items[i].st.st_size);
      groups.back().bytes = bytes;
    }
  }
  if (!groups.empty()) groups.back().end = items.size();
  return groups;
}

// Packs the groups on up to `threads` threads, each with compressors (and a
// cipher) of its own; Wait hands them back in order.
class GroupRunner {
 public:
  GroupRunner(const CreateOptions& options, const std::vector<Item>& items, std::vector<Group>& groups,
              ArchiveFile& out, int threads)
      : options_(options), items_(items), groups_(groups), out_(out), threads_(threads) {
    const size_t workers = std::min(groups.size(), size_t(std::max(threads, 1)));
    ahead_ = 2 * workers;
    if (workers > 1)
      for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~GroupRunner() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  // Group k, packed; the groups before it have been taken care of.
  Group& Wait(size_t k) {
    if (workers_.empty()) {
      Pack(k, mainTools_);  // one thread: each group in turn, straight into the archive
    } else {
      std::unique_lock<std::mutex> hold(lock_);
      taken_ = k;
      room_.notify_all();
      finished_.wait(hold, [&] { return groups_[k].done; });
    }
    if (groups_[k].writeFailed) stop_ = true;
    return groups_[k];
  }

 private:
  // The compressors of one thread, kept from group to group (their tables
  // are large): the first packed entry of a group never continues the one
  // before, so each group starts them afresh.
  struct Tools {
    std::unique_ptr<LzCompressor> lz;
    std::unique_ptr<PpmCompressor> ppmd;
  };
  void Work() {
    Tools tools;
    for (;;) {
      const size_t k = next_++;
      if (k >= groups_.size()) return;
      {
        // A few groups ahead of the one being appended at most: each
        // finished group holds a temporary file open until its turn.
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [&] { return stop_ || k < taken_ + ahead_; });
      }
      if (!stop_) Pack(k, tools);
      else groups_[k].writeFailed = true;
      {
        std::lock_guard<std::mutex> hold(lock_);
        groups_[k].done = true;
      }
      finished_.notify_all();
    }
  }
  void Pack(size_t k, Tools& tools) {
    Group& group = groups_[k];
    ArchiveFile* sink = &out_;
    if (k > 0 && !workers_.empty()) {
      group.file.reset(new ArchiveFile);
      if (!group.file->Open(options_.archive, std::to_string(k))) {
        group.writeFailed = true;
        return;
      }
      sink = group.file.get();
    }
    Walker walker{options_, *sink};
    walker.firstGroup = k == 0;
    walker.groupBytes = group.bytes;
    walker.threads = threads_;
    std::unique_ptr<ZubpakCipher> cipher;
    if (options_.cipher != nullptr) {
      cipher.reset(new ZubpakCipher);
      memcpy(cipher->password, options_.cipher->password, sizeof cipher->password);
      cipher->headers = options_.cipher->headers;
    }
    walker.cipher = cipher.get();
    if (options_.method == PackMethod::Lz && tools.lz == nullptr) tools.lz.reset(new LzCompressor(options_.level));
    walker.compressor = tools.lz.get();
    if ((options_.method == PackMethod::Ppmd ||
         (options_.method == PackMethod::Lz && options_.level == 5 && !options_.solid)) &&
        tools.ppmd == nullptr)
      tools.ppmd.reset(new PpmCompressor(options_.ppmdOrder, options_.ppmdMemoryMb));
    walker.ppmd = tools.ppmd.get();
    for (size_t i = group.begin; i < group.end && !walker.writeFailed && !stop_; ++i) {
      const Item& item = items_[i];
      if (item.folder) walker.Folder(item.name, item.st);
      else walker.File(item.name, item.path, item.st);
    }
    group.blocks = std::move(walker.blocks);
    group.messages = std::move(walker.messages);
    group.exitCode = walker.exitCode;
    group.entries = walker.entries;
    group.writeFailed = walker.writeFailed || stop_;
  }

  const CreateOptions& options_;
  const std::vector<Item>& items_;
  std::vector<Group>& groups_;
  ArchiveFile& out_;
  const int threads_;
  Tools mainTools_;  // with one thread
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable finished_;
  std::condition_variable room_;  // taken_ moved on
  size_t taken_ = 0;              // the group the archive waits for
  size_t ahead_ = 0;              // how far past it groups may be packed
};

// The whole of a small file (a comment, a script).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    fprintf(stderr, "zubpak: cannot open %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  bool good = !ferror(f);
  fclose(f);
  if (!good) fprintf(stderr, "zubpak: cannot read %s\n", path.c_str());
  return good;
}

}  // namespace

int CreateArchive(const CreateOptions& options, std::vector<std::string>* volumesWritten) {
  std::vector<std::string> names;
  for (const auto& path : options.paths) {
    const char* why = nullptr;
    names.push_back(StoredName(path, &why));
    if (names.back().empty()) {
      fprintf(stderr, "zubpak: %s: %s\n", path.c_str(), why);
      return 2;
    }
  }
  std::vector<uint8_t> module;
  if (!options.sfxModule.empty()) {
    FILE* f = fopen(options.sfxModule.c_str(), "rb");
    if (f == nullptr) {
      fprintf(stderr, "zubpak: cannot open %s: %s\n", options.sfxModule.c_str(), strerror(errno));
      return OpenError;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) module.insert(module.end(), chunk, chunk + n);
    fclose(f);
    std::string why;
    if (options.resources.Any() && !ApplyModuleResources(options.resources, options.sfxModule, &module, &why)) {
      fprintf(stderr, "zubpak: %s\n", why.c_str());
      return 2;
    }
    if (!options.messagesFile.empty() && !AppendMessages(options.messagesFile, &module)) return FatalError;
    if (module.size() + 7 > 524279) {
      fprintf(stderr, "zubpak: %s is too large to be an installer module\n", options.sfxModule.c_str());
      return FatalError;
    }
  }
  ArchiveFile out;
  if (!out.Open(options.archive)) return CreateError;
  if (!out.Write(module) || !out.Write(MarkerBytes())) return WriteError;
  MainHeaderSpec main;
  if (options.solid) main.flags |= kMainSolid;
  if (options.cipher != nullptr && options.cipher->EncryptsHeaders()) {
    main.flags |= kMainHeadersEncrypted | kMainEncryptVersion;
    main.encryptVersion = kHeaderEncryptVersion;
  }
  if (!out.Write(BuildMainHeader(main))) return WriteError;
  std::vector<ArchiveBlock> blocks;  // what was written, for splitting into volumes
  if (!options.commentFile.empty()) {
    // The comment comes first, right after the main header, where the module
    // looks for it. It is never encrypted with the data: the module reads the
    // installer script before anyone could be asked for a password.
    std::vector<uint8_t> text;
    if (!ReadWholeFile(options.commentFile, &text)) return OpenError;
    MemoryEntry block;
    CommentForm form;
    form.level = options.method == PackMethod::Store ? 0 : 3;
    if (!BuildCommentBlock(text, form, &block)) {
      fprintf(stderr, "zubpak: %s: too large for an archive comment\n", options.commentFile.c_str());
      return 2;
    }
    if (!out.Write(Sealed(options.cipher, BuildEntryHeader(block.header)))) return WriteError;
    blocks.push_back({block.header, out.Position(), block.packed.size(), false});
    if (!out.Write(block.packed)) return WriteError;
  }
  Collector collector;
  struct stat own;
  if (stat(out.TempName().c_str(), &own) == 0) collector.outputs.push_back({own.st_dev, own.st_ino});
  if (stat(options.archive.c_str(), &own) == 0) collector.outputs.push_back({own.st_dev, own.st_ino});
  for (size_t i = 0; i < options.paths.size(); ++i) collector.Walk(names[i], options.paths[i]);
  int exitCode = collector.exitCode;
  int entries = 0;
  // Progress is told from every thread that reads.
  CreateOptions packing = options;
  std::mutex readLock;
  if (options.onRead)
    packing.onRead = [&readLock, &options](uint64_t bytes) {
      std::lock_guard<std::mutex> hold(readLock);
      options.onRead(bytes);
    };
  const int threads = options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Group> groups = MakeGroups(collector.items, options.solid, options.groupBytes);
  GroupRunner runner(packing, collector.items, groups, out, threads);
  for (size_t k = 0; k < groups.size(); ++k) {
    Group& group = runner.Wait(k);
    fputs(group.messages.c_str(), stderr);
    if (group.exitCode != 0 && (exitCode == 0 || exitCode == Warning)) exitCode = group.exitCode;
    entries += group.entries;
    if (group.writeFailed) return WriteError;
    uint64_t base = 0;
    if (group.file != nullptr) {  // packed beside the others: appended now
      base = out.Position();
      if (!group.file->CopyTo(out)) return WriteError;
      group.file.reset();
    }
    for (ArchiveBlock& block : group.blocks) {
      block.dataOffset += base;
      blocks.push_back(block);
    }
  }
  if (options.entriesWritten != nullptr) *options.entriesWritten = entries;
  if (!out.Write(Sealed(options.cipher, BuildEndHeader(EndHeaderSpec{})))) return WriteError;
  if (options.volumeSize > 0) {
    VolumeLayout layout;
    layout.firstName = options.archive;
    layout.partNames = options.volumeNames == VolumeNaming::Part;
    layout.volumeSize = options.volumeSize;
    layout.prefix = module;
    layout.main = main;
    layout.seal = [&options](const std::vector<uint8_t>& header) { return Sealed(options.cipher, header); };
    layout.executableFirst = !options.sfxModule.empty();
    std::vector<std::string> volumeNames;
    if (int code = WriteVolumes(out.TempName(), blocks, layout, &volumeNames)) return code;
    if (volumesWritten != nullptr) *volumesWritten = volumeNames;
    return exitCode;  // the whole archive's temporary file goes with `out`
  }
  if (!out.Finish(options.archive, !options.sfxModule.empty())) return WriteError;
  return exitCode;
}
