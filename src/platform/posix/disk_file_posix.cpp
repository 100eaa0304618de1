// DiskFile on POSIX: file descriptors as handles. Outputs are created without
// following a symbolic link in the last component: an existing link there is
// removed and a regular file takes its place.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fs/output_folders.h"
#include "fs/paths.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/posix/os_path.h"

bool UseWideApi() { return true; }

bool PosixPath(const char* name, const char16* wideName, char* out, int size) {
  bool ok;
  if (wideName != nullptr && wideName[0] != 0) ok = ToNarrow(wideName, out, size);
  else if (name != nullptr) ok = int(strnlen(name, size_t(size))) < size, CopyText(out, name, size);
  else ok = false;
  if (!ok) return false;
  ToSystemPath(out, out, size);
  return true;
}

intptr_t DiskFile::OsOpen(const char* name, const char16* wideName, bool forUpdate, bool) {
  char path[kNarrowMax];
  if (!PosixPath(name, wideName, path, sizeof path)) return kInvalidHandle;
  int fd;
  do fd = ::open(path, (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // a folder is no file to read
    ::close(fd);
    return kInvalidHandle;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

intptr_t DiskFile::OsCreate(const char* name, const char16* wideName, const OutputPlace* place,
                            bool* madeNew) {
  char buffer[kNarrowMax];
  int dir = AT_FDCWD;
  const char* path = buffer;
  if (place != nullptr) {  // inside the open folder of an extraction's output
    dir = int(place->folder);
    path = place->Leaf();
  } else if (!PosixPath(name, wideName, buffer, sizeof buffer)) {
    return kInvalidHandle;
  }
  const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  // Most outputs are new: made exclusively, the file is known to be a regular
  // one without asking the system again.
  int fd;
  do fd = ::openat(dir, path, flags | O_EXCL, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    *madeNew = true;
    return fd;
  }
  if (errno != EEXIST) return kInvalidHandle;
  do fd = ::openat(dir, path, flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) {
    struct stat st;
    if (fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) && unlinkat(dir, path, 0) == 0) {
      do fd = ::openat(dir, path, flags, 0666);
      while (fd < 0 && errno == EINTR);
    }
  }
  return fd < 0 ? kInvalidHandle : fd;
}

bool DiskFile::OsClose() { return ::close(int(handle_)) == 0 || errno == EINTR; }

int32_t DiskFile::OsRead(void* buffer, int32_t count) {
  if (farPosition_ >= 0) return 0;
  ssize_t r;
  do r = ::read(int(handle_), buffer, size_t(count));
  while (r < 0 && errno == EINTR);
  if (r < 0 && (errno == EINVAL || errno == EOVERFLOW)) {
    // A read far past the end (where position and count overflow) finds the end.
    struct stat st;
    off_t here = lseek(int(handle_), 0, SEEK_CUR);
    if (here >= 0 && fstat(int(handle_), &st) == 0 && here >= st.st_size) return 0;
  }
  return r < 0 ? -1 : int32_t(r);
}

bool DiskFile::OsWrite(const void* buffer, int32_t count, int32_t* done) {
  const char* p = static_cast<const char*>(buffer);
  *done = 0;
  if (farPosition_ >= 0) {
    errno = EFBIG;
    return false;
  }
  while (*done < count) {
    ssize_t w = ::write(int(handle_), p + *done, size_t(count - *done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    *done += int32_t(w);
  }
  return true;
}

bool DiskFile::OsSeek(int method, int64_t offset, int64_t* position) {
  // Positions past the largest file the file system allows are valid on other
  // systems (a read there finds the end of the file); keep them here too.
  if (farPosition_ >= 0 && method == kSeekCurrent) {
    if (offset == 0 || (offset > 0 && farPosition_ <= INT64_MAX - offset)) {
      farPosition_ += offset;
      *position = farPosition_;
      return true;
    }
    offset += farPosition_;
    method = kSeekBegin;
  }
  int whence = method == kSeekBegin ? SEEK_SET : method == kSeekCurrent ? SEEK_CUR : SEEK_END;
  off_t r = lseek(int(handle_), off_t(offset), whence);
  if (r < 0) {
    if (errno != EINVAL || method != kSeekBegin || offset <= 0) return false;
    farPosition_ = offset;
    *position = offset;
    return true;
  }
  farPosition_ = -1;
  *position = r;
  return true;
}

bool DiskFile::OsSetLength(int64_t length) {
  int r;
  do r = ftruncate(int(handle_), off_t(length));
  while (r < 0 && errno == EINTR);
#ifdef __linux__
  // Reserve the blocks too, so the data is not placed piece by piece as it comes.
  if (r == 0 && length > 0) fallocate(int(handle_), FALLOC_FL_KEEP_SIZE, 0, off_t(length));
#endif
  return true;
}

bool DiskFile::OsReserveHelps(int64_t length) {
  // A small file is written whole right after: the file system's delayed
  // allocation places it as well as a reservation would, for two calls less
  // (a tenth of the time of extracting many small files).
  constexpr int64_t kReserveFrom = 1 << 20;
  return length >= kReserveFrom;
}

timespec FileTimeToTimespec(uint64_t ft) {
  constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 1601-01-01 to 1970-01-01 in 100 ns
  int64_t t = int64_t(ft - kEpochDelta);
  int64_t sec = t / 10000000, rest = t % 10000000;
  if (rest < 0) rest += 10000000, --sec;
  timespec ts;
  ts.tv_sec = time_t(sec);
  ts.tv_nsec = long(rest * 100);
  return ts;
}

bool DiskFile::OsSetTimes(const uint64_t* modified, const uint64_t*, const uint64_t* accessed) {
  timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = ts[0];
  if (accessed != nullptr) ts[0] = FileTimeToTimespec(*accessed);
  if (modified != nullptr) ts[1] = FileTimeToTimespec(*modified);
  if (modified == nullptr && accessed == nullptr) return true;
  return futimens(int(handle_), ts) == 0;
}

bool DiskFile::OsIsDevice() {
  struct stat st;
  if (fstat(int(handle_), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool DiskFile::OsDeleteByName() {
  if (place_ != nullptr) return DeleteAt(*place_, name_, wideName_);
  char path[kNarrowMax];
  if (!PosixPath(name_, wideName_, path, sizeof path)) return false;
  return unlink(path) == 0;
}

uint32_t TickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

#ifdef ZUB_COVERAGE
extern "C" int __llvm_profile_write_file(void);
#endif

void ExitProcessNow(int code) {
  fflush(nullptr);
#ifdef ZUB_COVERAGE
  __llvm_profile_write_file();  // the coverage build's counters; _exit skips its exit handler
#endif
  _exit(code & 0xFF);
}
