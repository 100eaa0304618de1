// OutputFolders on POSIX: each folder on the way is opened with openat relative
// to the one before it, without following a link (O_NOFOLLOW). A link found
// there is opened itself (O_PATH), so its owner and its text are read from the
// one link that was checked, and the text is then followed from the folder
// that holds the link, as the system would follow it.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "fs/output_folders.h"
#include "fs/posix/modes.h"
#include "platform/posix/file_time_posix.h"
#include "platform/posix/os_path.h"

namespace {

int OpenAt(int dir, const char* name, int flags) {
  int fd;
  do fd = openat(dir, name, flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A folder that may be searched but not read still serves as the folder of
// later openat calls.
int OpenFolderAt(int dir, const char* name, int flags) {
  int fd = OpenAt(dir, name, O_RDONLY | O_DIRECTORY | flags);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) fd = OpenAt(dir, name, O_PATH | O_DIRECTORY | flags);
#endif
  return fd;
}

// Links of the user running the program and of root are followed.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

struct PosixSystem {
  using Char = char;
  static constexpr char kSeparator = '/';
  static constexpr int kKeep = 64;  // descriptors are a limited resource

  intptr_t OpenRoot(const char* path, int length) {
    char p[kNarrowMax];
    if (length == 0) {
      p[0] = '.', p[1] = 0;
    } else {
      memcpy(p, path, size_t(length));
      p[length] = 0;
    }
    int fd = OpenFolderAt(AT_FDCWD, p, 0);
    return fd < 0 ? kNoFolder : fd;
  }

  FolderStep Open(intptr_t parent, const char* path, int start, int end, intptr_t* folder,
                  intptr_t* link) {
    char name[kNarrowMax];
    memcpy(name, path + start, size_t(end - start));
    name[end - start] = 0;
    *link = kNoFolder;
    int dir = int(parent);
    int fd = OpenFolderAt(dir, name, O_NOFOLLOW);
    if (fd >= 0) {
      *folder = fd;
      return FolderStep::Folder;
    }
    if (errno == ENOENT) return FolderStep::Missing;
    if (errno != ELOOP && errno != ENOTDIR) return FolderStep::Failed;
    return OpenLink(dir, name, folder);
  }

  FolderStep OpenLink(int dir, const char* name, intptr_t* folder) {
    struct stat st;
    char text[kNarrowMax];
    ssize_t n;
#ifdef O_PATH
    // The link itself, held while its owner and text are read: both come
    // from this one link whatever happens to the name meanwhile.
    int l = OpenAt(dir, name, O_PATH | O_NOFOLLOW);
    if (l < 0) return errno == ENOENT ? FolderStep::Missing : FolderStep::Failed;
    bool ok = fstat(l, &st) == 0;
    n = ok && S_ISLNK(st.st_mode) && TrustedOwner(st.st_uid) ? readlinkat(l, "", text, sizeof text - 1) : -1;
    close(l);
    if (!ok) return FolderStep::Failed;
#else
    // Without O_PATH the link is read by name, then checked to be the one whose
    // owner was read (unchanged inode and change time).
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? FolderStep::Missing : FolderStep::Failed;
    n = S_ISLNK(st.st_mode) && TrustedOwner(st.st_uid) ? readlinkat(dir, name, text, sizeof text - 1) : -1;
    struct stat again;
    if (n >= 0 && (fstatat(dir, name, &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != st.st_ino ||
                   again.st_dev != st.st_dev || again.st_ctime != st.st_ctime))
      return FolderStep::Failed;
#endif
    if (!S_ISLNK(st.st_mode)) return FolderStep::NotFolder;
    if (!TrustedOwner(st.st_uid)) return FolderStep::OtherLink;
    if (n <= 0) return FolderStep::Failed;
    text[n] = 0;
    // Relative text is taken from the folder that holds the link, absolute
    // text from the root, as the system does when it follows the link.
    int fd = OpenFolderAt(dir, text, 0);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FolderStep::NotFolder : FolderStep::Failed;
    *folder = fd;
    return FolderStep::TrustedLink;
  }

  bool Make(intptr_t parent, const char* path, int start, int end) {
    char name[kNarrowMax];
    memcpy(name, path + start, size_t(end - start));
    name[end - start] = 0;
    return mkdirat(int(parent), name, 0755) == 0;
  }

  void Close(intptr_t handle) {
    if (handle != kNoFolder) close(int(handle));
  }
};

}  // namespace

struct OutputFolders::State {
  PosixSystem system;
  FolderWalk<PosixSystem> walk{system};
};

OutputFolders::OutputFolders() : state_(new State) {}

OutputFolders::~OutputFolders() { delete state_; }

void OutputFolders::SetDestination(const char* prefix, const char16* widePrefix) {
  char path[kNarrowMax];
  if (!PosixPath(prefix, widePrefix, path, sizeof path)) path[0] = 0;
  state_->walk.SetRoot(path, int(strlen(path)));
}

void OutputFolders::Release() { state_->walk.Release(); }

bool OutputFolders::SystemName(const char* name, const char16* wideName, OutputPlace* place) {
  place->folder = kNoFolder;
  place->leafStart = 0;
  if (!PosixPath(name, wideName, place->path, kSystemMax)) return false;
  const char* slash = strrchr(place->path, '/');
  place->leafStart = slash != nullptr ? int(slash - place->path) + 1 : 0;
  return true;
}

// The end of the folders to walk for an output: its last separator, or the
// end of the destination for an output right in it.
int ParentEnd(const OutputPlace& place, int rootLength) {
  if (place.leafStart <= rootLength) return rootLength;
  return place.leafStart - 1;
}

WalkResult OutputFolders::OpenParent(const char* name, const char16* wideName, OutputPlace* place) {
  if (!SystemName(name, wideName, place)) return WalkResult::Failed;
  auto& walk = state_->walk;
  // A name the user typed that leads elsewhere is the user's own choice.
  if ((place->path[0] == '/' && walk.RootLength() == 0) || !walk.Below(place->path)) return WalkResult::Ok;
  intptr_t folder, parent;
  bool made;
  WalkResult r = walk.Walk(place->path, ParentEnd(*place, walk.RootLength()), &folder, &parent, &made);
  if (r == WalkResult::Ok) place->folder = folder;
  return r;
}

WalkResult OutputFolders::OpenFolder(const char* name, const char16* wideName, OutputPlace* place,
                                     intptr_t* folder, bool* made) {
  *folder = kNoFolder;
  *made = false;
  if (!SystemName(name, wideName, place)) return WalkResult::Failed;
  auto& walk = state_->walk;
  if ((place->path[0] == '/' && walk.RootLength() == 0) || !walk.Below(place->path)) return WalkResult::Ok;
  if (place->leafStart < walk.RootLength()) return WalkResult::Failed;
  intptr_t parent;
  WalkResult r = walk.Walk(place->path, int(strlen(place->path)), folder, &parent, made);
  if (r == WalkResult::Ok || r == WalkResult::NotFolder) place->folder = parent;
  return r;
}

namespace {

bool ByName(const OutputPlace& place) { return place.folder == kNoFolder; }

}  // namespace

uint32_t GetAttributesAt(const OutputPlace& place, const char* name, const char16* wideName) {
  if (ByName(place)) return GetAttributes(name, wideName);
  struct stat st;
  if (fstatat(int(place.folder), place.Leaf(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kNoAttributes;
  return AttributesOfStat(st);
}

bool SetAttributesAt(const OutputPlace& place, const char* name, const char16* wideName,
                     uint32_t attributes) {
  if (ByName(place)) return SetAttributes(name, wideName, attributes);
  struct stat st;
  int dir = int(place.folder);
  if (fstatat(dir, place.Leaf(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // links carry no permissions of their own
  mode_t mode = ModeForAttributes(st, attributes);
  if ((st.st_mode & 07777) == mode) return true;
  // Never through a link put in the file's place meanwhile.
  if (fchmodat(dir, place.Leaf(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT || errno == EPERM) return false;
  // Where the system cannot do that by name (no /proc for the C library), the
  // file itself is opened, again without following a link.
  int fd = OpenAt(dir, place.Leaf(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && fchmod(fd, mode) == 0;
  close(fd);
  return ok;
}

bool DeleteAt(const OutputPlace& place, const char* name, const char16* wideName) {
  if (ByName(place)) return DeleteByName(name, wideName);
  return unlinkat(int(place.folder), place.Leaf(), 0) == 0;
}

void SetFolderMetadata(intptr_t folder, const char* name, const char16* wideName,
                       uint32_t attributes, const FileStamp* modified) {
  if (folder == kNoFolder) {
    SetAttributes(name, wideName, attributes);
    SetTimesByName(name, modified, nullptr, nullptr);
    return;
  }
  int fd = int(folder);
  struct stat st;
  if (fstat(fd, &st) == 0) {
    mode_t mode = ModeForAttributes(st, attributes);
    if ((st.st_mode & 07777) != mode) fchmod(fd, mode);
  }
  uint64_t ft;
  if (modified == nullptr || !modified->IsSet() || (ft = StampToFileTime(*modified)) == 0) return;
  timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = FileTimeToTimespec(ft);
  futimens(fd, ts);
}
