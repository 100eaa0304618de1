// OutputFolders on Win32: each folder on the way is opened by its path with
// FILE_FLAG_OPEN_REPARSE_POINT, so a junction or symbolic link is opened
// itself, and its owner is read from that open handle. A link of the user,
// of Administrators, SYSTEM or TrustedInstaller is then opened again, followed.
// Every handle is opened without FILE_SHARE_DELETE (a link without
// FILE_SHARE_WRITE either) and stays open while outputs are made below it: no
// folder or link on the way can be renamed, removed or rewritten meanwhile,
// so the paths used afterwards lead where the walk went.
//
// The 9x family has no links: outputs are reached by their names there.
#include <windows.h>

#include <cstring>

#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "fs/output_folders.h"
#include "platform/charset.h"
#include "platform/disk_file.h"

namespace {

LPCWSTR AsWin(const char16* s) { return reinterpret_cast<LPCWSTR>(s); }
HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t FromHandle(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoFolder : reinterpret_cast<intptr_t>(h); }
static_assert(kNoFolder == -1 && sizeof(intptr_t) == sizeof(HANDLE));

// A SID of the NT authority (S-1-5-...) laid out in place.
struct FixedSid {
  BYTE revision = 1;
  BYTE count;
  BYTE authority[6] = {0, 0, 0, 0, 0, 5};
  DWORD sub[6];
};

constexpr FixedSid kSystemSid = {1, 1, {0, 0, 0, 0, 0, 5}, {18}};
constexpr FixedSid kAdministratorsSid = {1, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};
constexpr FixedSid kTrustedInstallerSid = {
    1, 6, {0, 0, 0, 0, 0, 5}, {80, 956008885, 3418522649u, 1831038044, 1853292631, 2271478464u}};

// The user this program runs as; null when it cannot be read.
PSID RunningUser() {
  static BYTE buffer[256];
  static bool tried = false;
  static PSID user = nullptr;
  if (tried) return user;
  tried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD n = 0;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &n))
    user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  CloseHandle(token);
  return user;
}

bool SameSid(PSID owner, const FixedSid& sid) {
  return EqualSid(owner, const_cast<FixedSid*>(&sid)) != 0;
}

// The owner of the open object is the running user or the administrator account.
bool TrustedOwner(HANDLE h) {
  union {
    SECURITY_DESCRIPTOR descriptor;
    BYTE bytes[1024];
  } data;
  DWORD needed = 0;
  if (!GetKernelObjectSecurity(h, OWNER_SECURITY_INFORMATION, &data.descriptor, sizeof data, &needed))
    return false;
  PSID owner = nullptr;
  BOOL defaulted;
  if (!GetSecurityDescriptorOwner(&data.descriptor, &owner, &defaulted) || owner == nullptr) return false;
  PSID user = RunningUser();
  return (user != nullptr && EqualSid(owner, user)) || SameSid(owner, kAdministratorsSid) ||
         SameSid(owner, kSystemSid) || SameSid(owner, kTrustedInstallerSid);
}

struct Win32System {
  using Char = char16;
  static constexpr char16 kSeparator = u'\\';
  static constexpr int kKeep = kWideMax / 2;  // every folder of any path stays held

  char16 buffer[kWideMax];

  const char16* Prefix(const char16* path, int end) {
    memcpy(buffer, path, size_t(end) * sizeof(char16));
    buffer[end] = 0;
    return buffer;
  }

  static HANDLE OpenFolderHandle(const char16* path, DWORD share, DWORD flags) {
    return CreateFileW(AsWin(path), READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  }

  intptr_t OpenRoot(const char16* path, int length) {
    const char16* p = length == 0 ? u"." : Prefix(path, length);
    return FromHandle(OpenFolderHandle(p, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
  }

  FolderStep Open(intptr_t, const char16* path, int, int end, intptr_t* folder, intptr_t* link) {
    const char16* p = Prefix(path, end);
    *link = kNoFolder;
    // Held for the walk: others may add files, not rename or remove it.
    HANDLE h = OpenFolderHandle(p, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FolderStep::Missing : FolderStep::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(h, &info) != 0;
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(h);
        return FolderStep::NotFolder;
      }
      *folder = FromHandle(h);
      return FolderStep::Folder;
    }
    CloseHandle(h);
    if (!known) return FolderStep::Failed;
    // A link: opened again so that nobody can rewrite it while it is held,
    // and judged by what that handle shows.
    h = OpenFolderHandle(p, FILE_SHARE_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      return FolderStep::Failed;
    }
    if (!TrustedOwner(h)) {
      CloseHandle(h);
      return FolderStep::OtherLink;
    }
    // The link stays open, so the open that follows it goes through this one.
    HANDLE target = OpenFolderHandle(p, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (target == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(target, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
      CloseHandle(h);
      return FolderStep::NotFolder;
    }
    *link = FromHandle(h);
    *folder = FromHandle(target);
    return FolderStep::TrustedLink;
  }

  bool Make(intptr_t, const char16* path, int, int end) {
    return CreateDirectoryW(AsWin(Prefix(path, end)), nullptr) != 0;
  }

  void Close(intptr_t handle) {
    if (handle != kNoFolder) CloseHandle(AsHandle(handle));
  }
};

}  // namespace

struct OutputFolders::State {
  Win32System system;
  FolderWalk<Win32System> walk{system};
};

OutputFolders::OutputFolders() : state_(new State) {}

OutputFolders::~OutputFolders() { delete state_; }

void OutputFolders::SetDestination(const char* prefix, const char16* widePrefix) {
  char16 path[kWideMax];
  if (widePrefix != nullptr && widePrefix[0] != 0) CopyWide(path, widePrefix, kWideMax);
  else if (prefix == nullptr || !ToWide(prefix, path, kWideMax)) path[0] = 0;
  state_->walk.SetRoot(path, WideLength(path));
}

void OutputFolders::Release() { state_->walk.Release(); }

bool OutputFolders::SystemName(const char* name, const char16* wideName, OutputPlace* place) {
  place->folder = kNoFolder;
  place->leafStart = 0;
  if (wideName != nullptr && wideName[0] != 0) CopyWide(place->path, wideName, kSystemMax);
  else if (name == nullptr || !ToWide(name, place->path, kSystemMax)) return false;
  const char16* slash = FindLastWide(place->path, u'\\');
  const char16* slash2 = FindLastWide(place->path, u'/');
  if (slash2 != nullptr && (slash == nullptr || slash2 > slash)) slash = slash2;
  place->leafStart = slash != nullptr ? int(slash - place->path) + 1 : 0;
  return true;
}

namespace {

// Names the user typed that lead elsewhere, and every name on the 9x family,
// are reached by the name alone.
bool Elsewhere(const OutputPlace& place, const FolderWalk<Win32System>& walk) {
  const char16* p = place.path;
  if (!UseWideApi()) return true;
  if (walk.RootLength() == 0 && (p[0] == u'\\' || p[0] == u'/' || (p[0] != 0 && p[1] == u':'))) return true;
  return !walk.Below(p);
}

}  // namespace

WalkResult OutputFolders::OpenParent(const char* name, const char16* wideName, OutputPlace* place) {
  if (!SystemName(name, wideName, place)) return WalkResult::Failed;
  auto& walk = state_->walk;
  if (Elsewhere(*place, walk)) return WalkResult::Ok;
  intptr_t folder, parent;
  bool made;
  int end = place->leafStart <= walk.RootLength() ? walk.RootLength() : place->leafStart - 1;
  WalkResult r = walk.Walk(place->path, end, &folder, &parent, &made);
  if (r == WalkResult::Ok) place->folder = folder;
  return r;
}

WalkResult OutputFolders::OpenFolder(const char* name, const char16* wideName, OutputPlace* place,
                                     intptr_t* folder, bool* made) {
  *folder = kNoFolder;
  *made = false;
  if (!SystemName(name, wideName, place)) return WalkResult::Failed;
  auto& walk = state_->walk;
  if (Elsewhere(*place, walk)) return WalkResult::Ok;
  if (place->leafStart < walk.RootLength()) return WalkResult::Failed;
  intptr_t parent;
  WalkResult r = walk.Walk(place->path, WideLength(place->path), folder, &parent, made);
  if (r == WalkResult::Ok || r == WalkResult::NotFolder) place->folder = parent;
  return r;
}

// Inside the held folders the names lead where the walk went: the name-based
// operations serve, except that none may follow a link in the output's own
// name.
uint32_t GetAttributesAt(const OutputPlace&, const char* name, const char16* wideName) {
  return GetAttributes(name, wideName);
}

bool SetAttributesAt(const OutputPlace& place, const char* name, const char16* wideName,
                     uint32_t attributes) {
  uint32_t now = GetAttributes(name, wideName);
  if (place.folder != kNoFolder && now != kNoAttributes && (now & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return true;  // a link carries no attributes of its own here
  return SetAttributes(name, wideName, attributes);
}

bool DeleteAt(const OutputPlace&, const char* name, const char16* wideName) {
  return DeleteByName(name, wideName);
}

void SetFolderMetadata(intptr_t, const char* name, const char16* wideName, uint32_t attributes,
                       const FileStamp* modified) {
  SetAttributes(name, wideName, attributes);
  SetTimesByName(name, modified, nullptr, nullptr);
}
