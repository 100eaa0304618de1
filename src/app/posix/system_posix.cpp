// The Linux stand-ins of the system services: environment, the registry file,
// the private temporary folder and folder removal that never follows a link.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/posix/registry_file.h"
#include "fs/paths.h"
#include "app/system_services.h"
#include "platform/posix/os_path.h"

namespace {

constexpr const char kSavePathKey[] = "Software\\Zubpak SFX";
constexpr const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
// Each level of a removal holds one descriptor; deeper trees are left in place
// rather than running out of descriptors.
constexpr int kMaxRemoveDepth = 400;

// The temporary folder this run created, in the system's form, and its identity.
char tempFolder[kNarrowMax];
dev_t tempDevice;
ino_t tempInode;

void ToProgramForm(char* path) {
  SlashesToBackslashes(path, nullptr, 0);
}

bool RemoveEntryAt(int dirFd, const char* name, int depth) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(dirFd, name, 0) == 0;
  if (depth >= kMaxRemoveDepth) return false;
  int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  // Entries removed while reading may make the walk miss others: walk again
  // while a walk still removes something.
  for (bool removed = true; removed;) {
    removed = false;
    rewinddir(dir);
    while (dirent* e = readdir(dir)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      if (RemoveEntryAt(fd, e->d_name, depth + 1)) removed = true;
    }
  }
  closedir(dir);
  return unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

void ExpandEnvironment(const char* text, char* out, int size) {
  int n = 0;
  auto put = [&](const char* s, int length) {
    for (int i = 0; i < length && n < size - 1; ++i) out[n++] = s[i];
  };
  for (const char* p = text; *p != 0;) {
    if (*p == '%') {
      const char* close = strchr(p + 1, '%');
      if (close != nullptr && close > p + 1 && close - p - 1 < kNarrowMax) {
        char name[kNarrowMax];
        memcpy(name, p + 1, size_t(close - p - 1));
        name[close - p - 1] = 0;
        if (const char* value = getenv(name)) {
          put(value, int(strlen(value)));
          p = close + 1;
          continue;
        }
      }
    }
    put(p, 1);
    ++p;
  }
  out[n] = 0;
}

bool ProgramFilesFolder(char* out, int size) {
  if (ReadRegistryValue(kVersionKey, "ProgramFilesDir", out, size)) {
    ToProgramForm(out);
    return true;
  }
  if (geteuid() == 0) {
    CopyText(out, "\\opt", size);
    return true;
  }
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == 0) return false;
  FormatText(out, size, "%s/.local/opt", home);
  ToProgramForm(out);
  return true;
}

bool ReadSavedValue(const char* name, char* out, int size) {
  return ReadRegistryValue(kSavePathKey, name, out, size);
}

void WriteSavedValue(const char* name, const char* data) { WriteRegistryValue(kSavePathKey, name, data); }

bool PickTempFolder(char* out, int size) {
  struct stat known;
  if (tempFolder[0] != 0 &&
      (lstat(tempFolder, &known) != 0 || known.st_dev != tempDevice || known.st_ino != tempInode))
    tempFolder[0] = 0;  // removed since: a new one is needed
  if (tempFolder[0] == 0) {
    const char* base = getenv("TMPDIR");
    if (base == nullptr || base[0] == 0) base = "/tmp";
    char path[kNarrowMax];
    for (int n = 0;; ++n) {
      if (n == 100000) return false;
      FormatText(path, sizeof path, "%s%sZubSFX%d", base, base[strlen(base) - 1] == '/' ? "" : "/", n);
      // Created at once, private: a name in a shared folder that is only
      // picked could be taken by someone else before Install uses it.
      if (mkdir(path, 0700) == 0) break;
      if (errno != EEXIST) return false;
    }
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    CopyText(tempFolder, path, sizeof tempFolder);
    tempDevice = st.st_dev;
    tempInode = st.st_ino;
  }
  CopyText(out, tempFolder, size);
  ToProgramForm(out);
  return true;
}

bool IsOwnTempFolder(const char* path) {
  char sys[kNarrowMax];
  struct stat st;
  return tempFolder[0] != 0 && PosixPath(path, nullptr, sys, sizeof sys) && lstat(sys, &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_dev == tempDevice && st.st_ino == tempInode;
}

void ReleaseUnusedTempFolder() {
  if (tempFolder[0] == 0) return;
  struct stat st;
  if (lstat(tempFolder, &st) != 0 || st.st_dev != tempDevice || st.st_ino != tempInode) return;
  char current[kNarrowMax];
  if (getcwd(current, sizeof current) != nullptr) {
    struct stat cur;
    if (stat(current, &cur) == 0 && cur.st_dev == tempDevice && cur.st_ino == tempInode) return;
  }
  if (rmdir(tempFolder) == 0) tempFolder[0] = 0;  // only an empty folder goes
}

void RemoveFolderTree(const char* path) {
  char sys[kNarrowMax];
  if (!PosixPath(path, nullptr, sys, sizeof sys) || sys[0] == 0) return;
  RemoveEntryAt(AT_FDCWD, sys, 0);
}

int NtVersion() { return 10; }

void DeleteAtRestart(const char*) {}
