// The temporary output file of zubpak create. The file is registered with the
// unfinished-file list while it is open, so a create ended by a signal removes it.
#include "zubpak/create/archive_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zubpak/format/unfinished_files.h"

// The destructor finds fd_ still open only when Finish never closed it, as after a failed fsync or
// an abandoned create. It closes the file and drops the temporary so no half-written file stays
// behind.
ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) {
    close(fd_);
    DropUnfinished(temp_);
  }
}

bool ArchiveFile::Open(const std::string& target, const std::string& suffix) {
  // For example, target "a.zp" with suffix ".3" gives "a.zp.zubpak-tmp.3", so each group's file
  // gets its own name beside the target.
  temp_ = target + ".zubpak-tmp" + suffix;
  fd_ = OpenUnfinished(temp_, O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) fprintf(stderr, "zubpak: cannot create %s: %s\n", temp_.c_str(), strerror(errno));
  return fd_ >= 0;
}

bool ArchiveFile::Write(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    // An interrupted write is retried. A zero return is treated as failure so the loop cannot spin
    // forever.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Fail();
    p += w;
    n -= size_t(w);
    position_ += uint64_t(w);
  }
  return true;
}

bool ArchiveFile::WriteAt(uint64_t at, const std::vector<uint8_t>& v) {
  // pwrite leaves the file offset and position_ at the end, so later Writes still append.
  if (pwrite(fd_, v.data(), v.size(), off_t(at)) != ssize_t(v.size())) return Fail();
  return true;
}

bool ArchiveFile::Truncate(uint64_t at) {
  // The offset is moved back too, because Write appends at the file offset, not at position_.
  if (ftruncate(fd_, off_t(at)) != 0 || lseek(fd_, off_t(at), SEEK_SET) != off_t(at)) return Fail();
  position_ = at;
  return true;
}

bool ArchiveFile::CopyTo(ArchiveFile& to) {
  std::vector<uint8_t> buffer(1 << 20);
  for (uint64_t at = 0; at < position_;) {
    // Each pass reads at most 1 MiB and never past position_. pread leaves this file's offset
    // untouched.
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

bool ArchiveFile::Finish(const std::string& target, bool executable) {
  // EINVAL is tolerated because some files cannot be synced.
  if (fsync(fd_) != 0 && errno != EINVAL) return Fail();
  if (executable) fchmod(fd_, 0755);
  // After close the descriptor is gone whatever the result, so the destructor can no longer drop
  // the temporary; it is dropped here.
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

bool ArchiveFile::Fail() {
  fprintf(stderr, "zubpak: write error in %s: %s\n", temp_.c_str(), strerror(errno));
  return false;
}
