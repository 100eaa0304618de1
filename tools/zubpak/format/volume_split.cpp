// Volume layout. All volumes are written under temporary names and renamed into
// place only when every one of them is complete, so a failure leaves nothing
// half-written behind.
#include "zubpak/format/volume_split.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "archive/volumes.h"
#include "platform/base.h"
#include "platform/crc32.h"
#include "platform/error.h"
#include "zubpak/format/unfinished_files.h"

namespace {

constexpr const char* kTempSuffix = ".zubpak-vol";  // apart from the whole archive's own temporary name

// Writes volumes one after another, each under its name plus kTempSuffix; names_ holds the final
// names in order, written_ the bytes of the current volume only, and the destructor drops every
// temporary name unless Finish renamed them all.
class VolumeFiles {
 public:
  ~VolumeFiles() {
    if (fd_ >= 0) close(fd_);
    if (!done_)
      for (const auto& n : names_) DropUnfinished(n + kTempSuffix);
  }
  // The previous volume is closed first, so a sync or close failure stops before the next file is
  // made; the name is recorded before the open, so the destructor drops it even when the open
  // fails.
  bool Start(const std::string& name) {
    if (fd_ >= 0 && !CloseCurrent()) return false;
    names_.push_back(name);
    std::string temp = name + kTempSuffix;
    fd_ = OpenUnfinished(temp, O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      fprintf(stderr, "zubpak: cannot create %s: %s\n", temp.c_str(), strerror(errno));
      return false;
    }
    written_ = 0;
    return true;
  }
  bool Write(const uint8_t* p, size_t n) {
    while (n > 0) {
      ssize_t w = write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        fprintf(stderr, "zubpak: write error in %s: %s\n", names_.back().c_str(), strerror(errno));
        return false;
      }
      p += w;
      n -= size_t(w);
      written_ += uint64_t(w);
    }
    return true;
  }
  bool Write(const std::vector<uint8_t>& v) { return Write(v.data(), v.size()); }
  uint64_t Written() const { return written_; }
  bool Finish(bool executableFirst) {
    if (fd_ >= 0 && !CloseCurrent()) return false;
    for (size_t i = 0; i < names_.size(); ++i) {
      std::string temp = names_[i] + kTempSuffix;
      if (i == 0 && executableFirst) chmod(temp.c_str(), 0755);
      if (!CommitUnfinished(temp, names_[i])) {
        fprintf(stderr, "zubpak: cannot write %s: %s\n", names_[i].c_str(), strerror(errno));
        return false;
      }
    }
    done_ = true;
    return true;
  }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  bool CloseCurrent() {
    // EINVAL (a descriptor that cannot be synced) is not an error; close is tried whatever fsync
    // returned, and fd_ is cleared so the destructor cannot close it again.
    bool good = fsync(fd_) == 0 || errno == EINVAL;
    good = close(fd_) == 0 && good;
    fd_ = -1;
    if (!good) fprintf(stderr, "zubpak: write error in %s\n", names_.back().c_str());
    return good;
  }
  int fd_ = -1;
  uint64_t written_ = 0;
  std::vector<std::string> names_;
  bool done_ = false;
};

bool ReadAt(int fd, uint64_t at, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = pread(fd, p, n, off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += uint64_t(r);
  }
  return true;
}

// True when the last ".part" in the stem before the last extension is followed by a digit:
// "dir/a.part3.zpk" gives stem "a.part3", whose character after ".part" is '3'.
bool HasPartNumber(const std::string& name) {
  size_t base = name.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = name.rfind('.');
  std::string stem = name.substr(base, dot == std::string::npos || dot < base ? std::string::npos : dot - base);
  size_t part = stem.rfind(".part");
  if (part == std::string::npos) return false;
  size_t digits = part + 5;
  return digits < stem.size() && stem[digits] >= '0' && stem[digits] <= '9';
}

}  // namespace

// "out.zpk" becomes "out.part1.zpk"; "out" and "v1.d/out" (a dot only in the directory) get
// ".part1" appended; names that already carry a part number are kept.
std::string FirstVolumeName(const std::string& archive, bool partNames) {
  if (!partNames || HasPartNumber(archive)) return archive;
  size_t base = archive.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = archive.rfind('.');
  if (dot == std::string::npos || dot < base) return archive + ".part1";
  return archive.substr(0, dot) + ".part1" + archive.substr(dot);
}

std::string NextVolumeName(const std::string& name, bool partNames) {
  char buffer[kNarrowMax];
  CopyText(buffer, name.c_str(), sizeof buffer);
  BumpVolumeName(buffer, sizeof buffer, !partNames);
  return buffer;
}

// Splits the finished archive `whole` into volumes: each holds the marker, the same main header,
// entry headers with slices of packed data read from `whole`, and a next-volume end header; the
// first opens with layout.prefix, the last ends with a plain end header; *names is filled only on
// success.
int WriteVolumes(const std::string& whole, const std::vector<ArchiveBlock>& blocks, const VolumeLayout& layout,
                 std::vector<std::string>* names) {
  int in = open(whole.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    fprintf(stderr, "zubpak: cannot read %s: %s\n", whole.c_str(), strerror(errno));
    return OpenError;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{in};

  MainHeaderSpec main = layout.main;
  if (layout.partNames) main.flags |= kMainNewNumbering;
  const std::vector<uint8_t> mainHeader = BuildMainHeader(main);
  EndHeaderSpec next;
  next.flags = kEndNextVolume;
  next.volumeNumber = 0;
  // Measured with a volume number set, so it counts that field; this much is kept free in every
  // volume for its end header.
  const size_t endSize = layout.seal(BuildEndHeader(next)).size();
  const uint64_t opening = MarkerBytes().size() + mainHeader.size();
  if (layout.volumeSize < layout.prefix.size() + opening + endSize + 64) {
    fprintf(stderr, "zubpak: --volume-size is too small for the archive's headers%s\n",
            layout.prefix.empty() ? "" : " and the installer module");
    return 2;
  }

  VolumeFiles files;
  std::string name = FirstVolumeName(layout.firstName, layout.partNames);
  int volumes = 0;
  // The end header numbered volumes - 1 goes into the volume being left before Start closes it,
  // and the next name is derived from the previous one.
  auto startVolume = [&]() -> bool {
    if (volumes > 0) {
      EndHeaderSpec end = next;
      end.volumeNumber = uint16_t(volumes - 1);
      if (!files.Write(layout.seal(BuildEndHeader(end)))) return false;
      name = NextVolumeName(name, layout.partNames);
    }
    if (!files.Start(name)) return false;
    if (volumes == 0 && !files.Write(layout.prefix)) return false;
    ++volumes;
    return files.Write(MarkerBytes()) && files.Write(mainHeader);
  };
  if (!startVolume()) return WriteError;

  std::vector<uint8_t> buffer(1 << 20);
  // Whether the current volume already holds a part; a header that does not fit into a volume
  // holding none would fit no later volume either.
  bool blockInVolume = false;
  for (const ArchiveBlock& block : blocks) {
    uint64_t done = 0;
    bool firstPart = true;
    for (;;) {
      EntryHeaderSpec spec = block.spec;
      if (!firstPart) spec.flags |= kEntryFromPrevious;
      spec.packedSize = block.dataSize - done;
      // Measured with the whole remainder as packed size, which is at least the part finally
      // written, so the real header is never larger.
      size_t headerSize = layout.seal(BuildEntryHeader(spec)).size();
      uint64_t used = files.Written();
      // Example: volumeSize 1000, 400 bytes written, end header 20, entry header 60 give room 520;
      // with unitAligned a split part is cut to 512.
      uint64_t room = layout.volumeSize > used + endSize + headerSize ? layout.volumeSize - used - endSize - headerSize : 0;
      uint64_t part = block.dataSize - done < room ? block.dataSize - done : room;
      if (part < block.dataSize - done && block.unitAligned) part &= ~uint64_t(15);
      // A split part needs at least 16 bytes, while a remainder that fits whole, even 0 bytes,
      // passes; the second test catches a header and end header that overrun the volume by
      // themselves.
      bool fits = part == block.dataSize - done || part >= 16;
      if (!fits || (headerSize + endSize + used > layout.volumeSize)) {
        if (!blockInVolume) {
          fprintf(stderr, "zubpak: --volume-size is too small for a header\n");
          return 2;
        }
        // The same remainder is then retried in the new volume, still with the flags of its part.
        if (!startVolume()) return WriteError;
        blockInVolume = false;
        continue;
      }
      spec.packedSize = part;
      bool last = done + part == block.dataSize;
      if (!last) spec.flags |= kEntryToNext;
      // Only the last part carries the CRC of the whole unpacked data; the
      // others carry the CRC of their own packed bytes, gathered while copying.
      std::vector<uint8_t> header = layout.seal(BuildEntryHeader(spec));
      // A CRC-32 with all-ones start and final inversion over the part's bytes, read here and
      // again for the copy; the header rebuilt with it keeps its size.
      uint32_t crc = 0xFFFFFFFF;
      if (!last) {
        for (uint64_t at = 0; at < part;) {
          size_t n = size_t(part - at < buffer.size() ? part - at : buffer.size());
          if (!ReadAt(in, block.dataOffset + done + at, buffer.data(), n)) return FatalError;
          crc = Crc32Update(crc, buffer.data(), n);
          at += n;
        }
        spec.dataCrc = ~crc;
        header = layout.seal(BuildEntryHeader(spec));
      }
      if (!files.Write(header)) return WriteError;
      for (uint64_t at = 0; at < part;) {
        size_t n = size_t(part - at < buffer.size() ? part - at : buffer.size());
        if (!ReadAt(in, block.dataOffset + done + at, buffer.data(), n)) {
          fprintf(stderr, "zubpak: cannot read %s\n", whole.c_str());
          return FatalError;
        }
        if (!files.Write(buffer.data(), n)) return WriteError;
        at += n;
      }
      done += part;
      firstPart = false;
      blockInVolume = true;
      if (last) break;
      // A non-last part used this volume's room, so the rest continues in a new volume with
      // kEntryFromPrevious set.
      if (!startVolume()) return WriteError;
      blockInVolume = false;
    }
  }
  // Without the next-volume flag and the volume number, this end header is no larger than the
  // endSize kept free.
  if (!files.Write(layout.seal(BuildEndHeader(EndHeaderSpec{})))) return WriteError;
  if (!files.Finish(layout.executableFirst)) return WriteError;
  *names = files.Names();
  return 0;
}
