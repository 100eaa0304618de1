// A library preloaded (LD_PRELOAD) into the built programs by the fault tests,
// never part of a product: it makes read and write fail the way a full disk, a
// failing drive or a volume taken away does, at a byte count the test chooses,
// so each fault is met at the same place on every run.
//
//   ZUB_FAULT_WRITE_LIMIT=N   writes to regular files fail with ENOSPC once N
//                             bytes in all have been written to them
//   ZUB_FAULT_FREED=PATH      ... unless PATH exists: the space was freed
//   ZUB_FAULT_READ_FILE=END   reads from files whose path ends with END ...
//   ZUB_FAULT_READ_LIMIT=N    ... fail with EIO at file offset N and beyond
//   ZUB_FAULT_UNLINK=PATH     ... or, instead, PATH is removed once a read
//                             reaches offset N (a volume that vanishes)
//   ZUB_FAULT_PAUSE_AT=N      once N bytes in all have been written to regular
//                             files, the next such write waits for a signal
//                             (a Ctrl-C on the terminal) before it goes on...
//   ZUB_FAULT_PAUSED=PATH     ... and creates PATH when it starts waiting, so a
//                             test knows the key cannot come too late
//   ZUB_FAULT_SWAP=FOLDER     once, FOLDER is renamed to FOLDER.moved and a
//   ZUB_FAULT_SWAP_TO=TARGET  symbolic link FOLDER -> TARGET of user 12345 put
//                             in its place, the moment the program has opened
//                             FOLDER as a folder (ZUB_FAULT_SWAP_WHEN=open) or
//                             is about to create a file (=create): a folder
//                             swapped for a link between its check and a write
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long long EnvNumber(const char* name) {
  const char* v = getenv(name);
  return v != nullptr && v[0] != 0 ? atoll(v) : -1;
}

bool IsRegular(int fd) {
  struct stat st;
  return fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool PathEndsWith(int fd, const char* end) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  size_t e = strlen(end);
  return size_t(n) >= e && strcmp(path + n - e, end) == 0;
}

long long written = 0;
bool unlinked = false;
bool paused = false;

// Waits for one signal with its handler run. The signals are blocked from
// before the marker is made until sigsuspend, so one that comes at once is
// not lost.
void PauseForSignal() {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const char* marker = getenv("ZUB_FAULT_PAUSED");
  if (marker != nullptr) {
    int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
  sigsuspend(&old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool swapped = false;

// Whether fd is the folder at path.
bool IsFolderAt(int fd, const char* path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && S_ISDIR(a.st_mode) && stat(path, &b) == 0 && a.st_ino == b.st_ino &&
         a.st_dev == b.st_dev;
}

void SwapNow() {
  const char* folder = getenv("ZUB_FAULT_SWAP");
  const char* target = getenv("ZUB_FAULT_SWAP_TO");
  if (swapped || folder == nullptr || target == nullptr) return;
  swapped = true;
  char moved[4096];
  snprintf(moved, sizeof moved, "%s.moved", folder);
  if (rename(folder, moved) == 0 && symlink(target, folder) == 0) lchown(folder, 12345, 12345);
}

// After an open of the folder (when) or before a file is created (!when).
void MaybeSwap(int fd, int flags, bool after) {
  const char* when = getenv("ZUB_FAULT_SWAP_WHEN");
  const char* folder = getenv("ZUB_FAULT_SWAP");
  if (swapped || when == nullptr || folder == nullptr) return;
  if (after && strcmp(when, "open") == 0 && fd >= 0 && IsFolderAt(fd, folder)) SwapNow();
  if (!after && strcmp(when, "create") == 0 && (flags & O_CREAT) != 0) SwapNow();
}

}  // namespace

extern "C" int openat(int dir, const char* path, int flags, ...) {
  using OpenatFn = int (*)(int, const char*, int, ...);
  static OpenatFn real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  MaybeSwap(-1, flags, false);
  int fd = real(dir, path, flags, mode);
  MaybeSwap(fd, flags, true);
  return fd;
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  return openat(dir, path, flags, mode);
}

// Opens by a whole path: a write that walks no folders itself meets the swap too.
extern "C" int open(const char* path, int flags, ...) {
  using OpenFn = int (*)(const char*, int, ...);
  static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  MaybeSwap(-1, flags, false);
  int fd = real(path, flags, mode);
  MaybeSwap(fd, flags, true);
  return fd;
}

// The checked forms that -D_FORTIFY_SOURCE builds call where the flags are not
// known at compile time (never with O_CREAT: they carry no mode).
extern "C" int __openat_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
extern "C" int __open_2(const char* path, int flags) { return open(path, flags); }

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  long long pauseAt = EnvNumber("ZUB_FAULT_PAUSE_AT");
  if (pauseAt >= 0 && !paused && IsRegular(fd)) {
    if (written + (long long)count > pauseAt) {
      paused = true;
      PauseForSignal();
    }
    ssize_t r = real(fd, buffer, count);
    if (r > 0) written += r;
    return r;
  }
  long long limit = EnvNumber("ZUB_FAULT_WRITE_LIMIT");
  if (limit >= 0 && IsRegular(fd)) {
    const char* freed = getenv("ZUB_FAULT_FREED");
    bool full = freed == nullptr || access(freed, F_OK) != 0;
    if (full && written + (long long)count > limit) {
      if (written >= limit) {
        errno = ENOSPC;
        return -1;
      }
      count = size_t(limit - written);  // what still fits; the next write fails
    }
    ssize_t r = real(fd, buffer, count);
    if (r > 0) written += r;
    return r;
  }
  return real(fd, buffer, count);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  using ReadFn = ssize_t (*)(int, void*, size_t);
  static ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  const char* file = getenv("ZUB_FAULT_READ_FILE");
  long long limit = EnvNumber("ZUB_FAULT_READ_LIMIT");
  if (file == nullptr || limit < 0 || !IsRegular(fd) || !PathEndsWith(fd, file)) return real(fd, buffer, count);
  long long at = (long long)lseek(fd, 0, SEEK_CUR);
  const char* vanish = getenv("ZUB_FAULT_UNLINK");
  if (vanish != nullptr) {
    ssize_t r = real(fd, buffer, count);
    if (!unlinked && at >= 0 && at + (r > 0 ? r : 0) >= limit) {
      unlink(vanish);
      unlinked = true;
    }
    return r;
  }
  if (at >= limit) {
    errno = EIO;
    return -1;
  }
  if (at >= 0 && at + (long long)count > limit) count = size_t(limit - at);
  return real(fd, buffer, count);
}
