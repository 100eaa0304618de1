// File-system operations on POSIX. Windows attribute bits map to permissions:
// read-only clears the write bits; other files get 0644, folders 0755. A Unix
// mode (kUnixModeFlag) is applied as stored, folders always keeping u+rwx. Modes
// are applied less the umask unless the process runs as root, as tar does.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fs/file_find.h"
#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "fs/paths.h"
#include "fs/posix/modes.h"
#include "fs/wildcards.h"
#include "platform/charset.h"
#include "platform/posix/file_time_posix.h"
#include "platform/posix/os_path.h"

namespace {

// The umask can only be read by setting it, so it is set to 0 and restored at once. The value is
// cached on the first call, so later umask changes by the process are not seen.
mode_t CurrentUmask() {
  static mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// The euid is read once. With umask 022, 0644 stays 0644 and a stored 0777 becomes 0755; a root
// process gets the mode unchanged.
mode_t Applied(mode_t mode) {
  static const bool root = geteuid() == 0;
  return root ? mode : mode & ~CurrentUmask();
}

// chmod only where the mode changes: a file made by this run has most often
// the mode it is meant to get already.
bool ChangeMode(const char* path, const struct stat& st, mode_t mode) {
  // The low 12 bits are compared, so a file already at the mode returns true without a system
  // call.
  return (st.st_mode & 07777) == mode || chmod(path, mode) == 0;
}

uint32_t AttributesOf(const struct stat& st) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  // Without the owner write bit, a folder keeps kAttrDirectory and gains kAttrReadOnly, while a
  // file reports only kAttrReadOnly and loses kAttrArchive.
  if ((st.st_mode & S_IWUSR) == 0) a = S_ISDIR(st.st_mode) ? a | kAttrReadOnly : kAttrReadOnly;
  return a;
}

}  // namespace

int64_t LocalUtcOffsetSeconds() {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  // tm_gmtoff is seconds east of UTC, so UTC+2 gives 7200; a failing conversion gives 0.
  return local.tm_gmtoff;
}

int CreateDir(const char* name, const char16* wideName, uint32_t attributes) {
  char path[kNarrowMax];
  if (!PosixPath(name, wideName, path, sizeof path) || path[0] == 0) return kDirNoPath;
  // ENOENT or ENOTDIR means a folder on the way is missing or is a file, which callers tell apart
  // from other failures such as an existing entry.
  if (mkdir(path, 0755) != 0) return errno == ENOENT || errno == ENOTDIR ? kDirNoPath : kDirFailed;
  // mkdir's 0755 is already cut by the umask; SetAttributes then applies the mode for the archived
  // attributes.
  SetAttributes(name, wideName, attributes);
  return kDirCreated;
}

void SetTimesByName(const char* name, const FileStamp* modified, const FileStamp*,
                    const FileStamp* accessed) {
  char path[kNarrowMax];
  if (!PosixPath(name, nullptr, path, sizeof path)) return;
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = 0;
  // UTIME_OMIT leaves a time as it is, so an unset or unconvertible stamp changes nothing. The
  // creation stamp is ignored because it cannot be set here.
  ts[0].tv_nsec = ts[1].tv_nsec = UTIME_OMIT;
  uint64_t ft;
  if (accessed != nullptr && accessed->IsSet() && (ft = StampToFileTime(*accessed)) != 0)
    ts[0] = FileTimeToTimespec(ft);
  if (modified != nullptr && modified->IsSet() && (ft = StampToFileTime(*modified)) != 0)
    ts[1] = FileTimeToTimespec(ft);
  if (ts[0].tv_nsec == UTIME_OMIT && ts[1].tv_nsec == UTIME_OMIT) return;
  // AT_SYMLINK_NOFOLLOW sets a link's own times rather than its target's.
  utimensat(AT_FDCWD, path, ts, AT_SYMLINK_NOFOLLOW);
}

bool FileExists(const char* name, const char16* wideName) {
  return GetAttributes(name, wideName) != kNoAttributes;
}

uint32_t GetAttributes(const char* name, const char16* wideName) {
  char path[kNarrowMax];
  struct stat st;
  // lstat is used, so a link is described by itself; a dangling link still exists for FileExists.
  if (!PosixPath(name, wideName, path, sizeof path) || lstat(path, &st) != 0) return kNoAttributes;
  return AttributesOf(st);
}

bool SetAttributes(const char* name, const char16* wideName, uint32_t attributes) {
  char path[kNarrowMax];
  struct stat st;
  if (!PosixPath(name, wideName, path, sizeof path) || lstat(path, &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // links carry no permissions of their own
  return ChangeMode(path, st, ModeForAttributes(st, attributes));
}

mode_t ModeForAttributes(const struct stat& st, uint32_t attributes) {
  bool folder = S_ISDIR(st.st_mode);
  mode_t mode;
  // Attributes 0 keep the current bits and add owner write (owner rwx for a folder), with no umask
  // applied.
  if (attributes == 0) return (st.st_mode & 07777) | S_IWUSR | (folder ? S_IRWXU : 0);  // just make it writable
  // Only the permission bits of a stored mode are kept, so set-id and sticky bits are dropped. A
  // folder stored as 0500 gets 0700 before the umask.
  if (attributes & kUnixModeFlag) mode = attributes & 0777;
  else if (folder) mode = 0755;
  else mode = (attributes & kAttrReadOnly) ? 0444 : 0644;
  if (folder) mode |= S_IRWXU;
  return Applied(mode);
}

uint32_t AttributesOfStat(const struct stat& st) { return AttributesOf(st); }

bool DeleteByName(const char* name, const char16* wideName) {
  char path[kNarrowMax];
  // unlink removes files and links, not folders.
  return PosixPath(name, wideName, path, sizeof path) && unlink(path) == 0;
}

bool MoveByName(const char* from, const char* to) {
  char a[kNarrowMax], b[kNarrowMax];
  // rename replaces an existing target; only the 8-bit names are used.
  return PosixPath(from, nullptr, a, sizeof a) && PosixPath(to, nullptr, b, sizeof b) &&
         rename(a, b) == 0;
}

namespace {

bool CurrentPosixDir(char* out, int size) {
  if (getcwd(out, size_t(size)) == nullptr) return false;
  // getcwd's slashes are turned into the program's backslash form in place.
  SlashesToBackslashes(out, nullptr, 0);
  return true;
}

}  // namespace

void GetFullPath(const char* path, char* out, int size) {
  char joined[kNarrowMax];
  if (IsPathSeparator(path[0])) {
    CopyText(joined, path, sizeof joined);
  } else {
    // When the current folder cannot be read, the name is returned as given.
    if (!CurrentPosixDir(joined, sizeof joined)) {
      if (out != path) CopyText(out, path, size);
      return;
    }
    AppendText(joined, "\\", sizeof joined);
    AppendText(joined, path, sizeof joined);
  }
  // Lexical clean-up of ".", ".." and doubled separators.
  char result[kNarrowMax];
  int n = 0;
  const char* p = joined;
  while (*p != 0) {
    while (IsPathSeparator(*p)) ++p;
    if (*p == 0) break;
    const char* end = p;
    while (*end != 0 && !IsPathSeparator(*end)) ++end;
    int len = int(end - p);
    if (len == 1 && p[0] == '.') {
    } else if (len == 2 && p[0] == '.' && p[1] == '.') {
      while (n > 0 && result[n - 1] != '\\') --n;
      if (n > 0) --n;
    } else if (n + 1 + len < int(sizeof result)) {
      result[n++] = '\\';
      memcpy(result + n, p, size_t(len));
      n += len;
    }
    p = end;
  }
  // A path that reduces to nothing, such as "\..", becomes the root "\".
  if (n == 0) result[n++] = '\\';
  result[n] = 0;
  CopyText(out, result, size);
}

bool GetCurrentDir(char* out, int size) { return CurrentPosixDir(out, size); }

bool SetCurrentDir(const char* path) {
  char p[kNarrowMax];
  return PosixPath(path, nullptr, p, sizeof p) && chdir(p) == 0;
}

bool GetModulePath(char* out, int size) {
  // readlink does not terminate its text, so one byte is kept free for the 0.
  ssize_t n = readlink("/proc/self/exe", out, size_t(size) - 1);
  if (n <= 0) return false;
  out[n] = 0;
  SlashesToBackslashes(out, nullptr, 0);
  return true;
}

void SetPathVariable(const char* name, const char* path) {
  char p[kNarrowMax];
  if (PosixPath(path, nullptr, p, sizeof p)) setenv(name, p, 1);
}

// ---- Directory search ----

namespace {

void FillFound(const char* path, const struct stat& st, FoundEntry* out) {
  // Folders report size 0.
  out->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  out->attributes = AttributesOf(st);
  out->rawModified = TimespecToFileTime(st.st_mtim);
  out->rawAccessed = TimespecToFileTime(st.st_atim);
  // st_ctim is the last status change, since POSIX keeps no creation time.
  out->rawCreated = TimespecToFileTime(st.st_ctim);
  out->modified = StampFromFileTime(out->rawModified);
  out->accessed = StampFromFileTime(out->rawAccessed);
  out->created = StampFromFileTime(out->rawCreated);
  out->dosTime = DosTimeFromStamp(out->modified);
  out->isFolder = IsFolderAttribute(out->attributes);
  out->shortName[0] = 0;
  bool ascii = true;
  // The UTF-16 name is filled only for a path with bytes outside printable ASCII, and it is left
  // empty when conversion fails.
  for (const char* c = path; *c != 0; ++c)
    if (uint8_t(*c) < 32 || uint8_t(*c) > 127) ascii = false;
  if (ascii || !ToWide(path, out->wideName, kWideMax)) out->wideName[0] = 0;
}

}  // namespace

FileFinder::FileFinder() {
  mask_[0] = 0;
  wideMask_[0] = 0;
}

FileFinder::~FileFinder() {
  if (state_ != nullptr) closedir(static_cast<DIR*>(state_));
}

void FileFinder::SetMask(const char* mask) {
  if (state_ != nullptr) closedir(static_cast<DIR*>(state_));  // a new mask ends the old search
  state_ = nullptr;
  CopyText(mask_, mask, kNarrowMax);
  if (wideMask_[0] == 0 && !ToWide(mask, wideMask_, kWideMax)) wideMask_[0] = 0;
  first_ = true;
}

bool FileFinder::Next(FoundEntry* out) {
  if (mask_[0] == 0) return false;
  // The folder is opened lazily on the first call; it stays open until SetMask or the destructor,
  // and a failed open makes every later call return false.
  if (first_) {
    first_ = false;
    char dir[kNarrowMax], path[kNarrowMax];
    DirPart(mask_, dir, sizeof dir);
    // A mask without a folder part searches the current folder.
    if (dir[0] == 0) CopyText(dir, ".", sizeof dir);
    if (!PosixPath(dir, nullptr, path, sizeof path)) return false;
    state_ = opendir(path);
  }
  if (state_ == nullptr) return false;
  const char* pattern = NamePart(mask_);
  while (dirent* e = readdir(static_cast<DIR*>(state_))) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // Only the leaf is matched against the mask's name part; the stored name gets the mask's
    // folder prefix back.
    if (!WildcardMatch(pattern, e->d_name)) continue;
    DirPart(mask_, out->name, kNarrowMax);
    AppendText(out->name, e->d_name, kNarrowMax);
    char path[kNarrowMax];
    struct stat st;
    // Entries that vanish or cannot be stat'ed between readdir and lstat are skipped.
    if (!PosixPath(out->name, nullptr, path, sizeof path) || lstat(path, &st) != 0) continue;
    FillFound(out->name, st, out);
    return true;
  }
  return false;
}

bool HasWildcards(const char* name, const char16* wideName) {
  // A non-empty UTF-16 name takes precedence over the 8-bit one.
  if (wideName != nullptr && wideName[0] != 0) return FindAnyWide(wideName, u"*?") != nullptr;
  return strpbrk(name, "*?") != nullptr;
}

bool GetFileInfo(const char* name, FoundEntry* out, const char16* wideName) {
  // A mask is refused, because this fills one entry for one exact name.
  if (HasWildcards(name, wideName)) return false;
  char path[kNarrowMax];
  struct stat st;
  if (!PosixPath(name, wideName, path, sizeof path) || lstat(path, &st) != 0) return false;
  CopyText(out->name, name, kNarrowMax);
  FillFound(name, st, out);
  return true;
}
