// File-system operations and directory searches on Win32. A name goes to the
// UTF-16 (W) call when the system is of the NT family and the UTF-16 name is
// non-empty, else to the 8-bit (A) call. Attribute values are the system's bits;
// a Unix mode carried in an attribute value (kUnixModeFlag) becomes the archive
// bit, plus read-only when the owner may not write.
#include <windows.h>

#include <cstring>

#include "fs/file_find.h"
#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "fs/paths.h"
#include "platform/charset.h"
#include "platform/disk_file.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;

LPCWSTR AsWin(const char16* s) { return reinterpret_cast<LPCWSTR>(s); }

// The UTF-16 call is used for this name.
bool WideCall(const char16* wideName) {
  return wideName != nullptr && wideName[0] != 0 && UseWideApi();
}

// The 8-bit name for an A call: as given, or, when only a UTF-16 name was given,
// its conversion into buffer. Null when there is none.
const char* NarrowName(const char* name, const char16* wideName, char* buffer) {
  if (name != nullptr && name[0] != 0) return name;
  if (wideName != nullptr && wideName[0] != 0 && ToNarrow(wideName, buffer, kNarrowMax))
    return buffer;
  return name;
}

uint32_t SystemAttributes(uint32_t attributes) {
  if ((attributes & kUnixModeFlag) == 0) return attributes;
  return (attributes & 0200) != 0 ? kAttrArchive : kAttrArchive | kAttrReadOnly;
}

uint64_t FromFileTimeStruct(const FILETIME& ft) {
  return uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

// A given stamp as a FILETIME in *out; null when the stamp is absent, not set or
// impossible.
const FILETIME* StampArgument(const FileStamp* stamp, FILETIME* out) {
  if (stamp == nullptr || !stamp->IsSet()) return nullptr;
  uint64_t t = StampToFileTime(*stamp);
  if (t == 0) return nullptr;
  out->dwLowDateTime = DWORD(t);
  out->dwHighDateTime = DWORD(t >> 32);
  return out;
}

}  // namespace

int64_t LocalUtcOffsetSeconds() {
  // The bias the system applies right now, daylight saving included.
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  if (!FileTimeToLocalFileTime(&utc, &local)) return 0;
  int64_t diff = int64_t(FromFileTimeStruct(local) - FromFileTimeStruct(utc));
  return diff / int64_t(kTicksPerSecond);
}

int CreateDir(const char* name, const char16* wideName, uint32_t attributes) {
  BOOL ok;
  if (WideCall(wideName)) {
    ok = CreateDirectoryW(AsWin(wideName), nullptr);
  } else {
    char buffer[kNarrowMax];
    const char* n = NarrowName(name, wideName, buffer);
    if (n == nullptr) return kDirNoPath;
    ok = CreateDirectoryA(n, nullptr);
  }
  if (!ok) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? kDirNoPath : kDirFailed;
  }
  SetAttributes(name, wideName, attributes);
  return kDirCreated;
}

void SetTimesByName(const char* name, const FileStamp* modified, const FileStamp* created,
                    const FileStamp* accessed) {
  // The 9x family cannot open a folder to set its times; nothing is done there.
  if (!UseWideApi() || name == nullptr) return;
  uint32_t saved = GetAttributes(name, nullptr);
  bool unlocked = false;
  if (saved != kNoAttributes && (saved & kAttrReadOnly) != 0)
    unlocked = SetAttributes(name, nullptr, 0);
  // Backup semantics open folders as well as files.
  HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FILETIME m, c, a;
    SetFileTime(h, StampArgument(created, &c), StampArgument(accessed, &a),
                StampArgument(modified, &m));
    CloseHandle(h);
  }
  if (unlocked) SetAttributes(name, nullptr, saved);
}

bool FileExists(const char* name, const char16* wideName) {
  return GetAttributes(name, wideName) != kNoAttributes;
}

uint32_t GetAttributes(const char* name, const char16* wideName) {
  if (WideCall(wideName)) return GetFileAttributesW(AsWin(wideName));
  char buffer[kNarrowMax];
  const char* n = NarrowName(name, wideName, buffer);
  return n != nullptr ? GetFileAttributesA(n) : kNoAttributes;
}

bool SetAttributes(const char* name, const char16* wideName, uint32_t attributes) {
  DWORD a = SystemAttributes(attributes);
  if (WideCall(wideName)) return SetFileAttributesW(AsWin(wideName), a) != 0;
  char buffer[kNarrowMax];
  const char* n = NarrowName(name, wideName, buffer);
  return n != nullptr && SetFileAttributesA(n, a) != 0;
}

bool DeleteByName(const char* name, const char16* wideName) {
  if (WideCall(wideName)) return DeleteFileW(AsWin(wideName)) != 0;
  char buffer[kNarrowMax];
  const char* n = NarrowName(name, wideName, buffer);
  return n != nullptr && DeleteFileA(n) != 0;
}

bool MoveByName(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

void GetFullPath(const char* path, char* out, int size) {
  char full[kNarrowMax];
  DWORD r = GetFullPathNameA(path, sizeof full, full, nullptr);
  // 0 is a failure; a value of the buffer's size or more is the size it would
  // need, and the buffer was not filled.
  if (r == 0 || r >= sizeof full) {
    if (out != path) CopyText(out, path, size);
    return;
  }
  CopyText(out, full, size);
}

bool GetCurrentDir(char* out, int size) {
  DWORD r = GetCurrentDirectoryA(DWORD(size), out);
  if (r == 0 || r >= DWORD(size)) {
    if (size > 0) out[0] = 0;
    return false;
  }
  return true;
}

bool SetCurrentDir(const char* path) { return SetCurrentDirectoryA(path) != 0; }

bool GetModulePath(char* out, int size) {
  DWORD r = GetModuleFileNameA(nullptr, out, DWORD(size));
  return r != 0 && r < DWORD(size);
}

void SetPathVariable(const char* name, const char* path) { SetEnvironmentVariableA(name, path); }

// ---- Directory search ----

namespace {

bool PlainAscii(const char16* s) {
  for (; *s != 0; ++s)
    if (*s < 32 || *s > 127) return false;
  return true;
}

bool PlainAscii(const char* s) {
  for (; *s != 0; ++s)
    if (uint8_t(*s) < 32 || uint8_t(*s) > 127) return false;
  return true;
}

// Size, attributes, times and the derived fields, the same for both find-data
// layouts.
template <typename FindData>
void FillCommon(const FindData& fd, FoundEntry* out) {
  out->size = uint64_t(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
  out->attributes = fd.dwFileAttributes;
  out->rawCreated = FromFileTimeStruct(fd.ftCreationTime);
  out->rawAccessed = FromFileTimeStruct(fd.ftLastAccessTime);
  out->rawModified = FromFileTimeStruct(fd.ftLastWriteTime);
  out->modified = StampFromFileTime(out->rawModified);
  out->created = StampFromFileTime(out->rawCreated);
  out->accessed = StampFromFileTime(out->rawAccessed);
  out->dosTime = DosTimeFromStamp(out->modified);
  out->isFolder = IsFolderAttribute(out->attributes);
}

// One step of a search: FindFirstFile without a handle, FindNextFile with one.
// Returns the search handle, or INVALID_HANDLE_VALUE when nothing (more) was
// found; a failed next step does not close the handle it was given.
HANDLE FindCore(HANDLE handle, const char16* wideMask, const char* mask, FoundEntry* out) {
  if (UseWideApi()) {
    char16 pattern[kWideMax];
    if (wideMask != nullptr && wideMask[0] != 0) CopyWide(pattern, wideMask, kWideMax);
    else if (mask == nullptr || !ToWide(mask, pattern, kWideMax)) pattern[0] = 0;
    WIN32_FIND_DATAW fd;
    if (handle == INVALID_HANDLE_VALUE) handle = FindFirstFileW(AsWin(pattern), &fd);
    else if (!FindNextFileW(handle, &fd)) handle = INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) return handle;
    CopyWide(out->wideName, pattern, kWideMax);
    *NamePart(out->wideName) = 0;
    AppendWide(out->wideName, reinterpret_cast<const char16*>(fd.cFileName), kWideMax);
    if (!ToNarrow(out->wideName, out->name, kNarrowMax)) out->name[0] = 0;
    if (!ToNarrow(reinterpret_cast<const char16*>(fd.cAlternateFileName), out->shortName,
                  kNarrowMax))
      out->shortName[0] = 0;
    FillCommon(fd, out);
    if (PlainAscii(out->wideName)) out->wideName[0] = 0;
    return handle;
  }
  char pattern[kNarrowMax];
  if (mask != nullptr && mask[0] != 0) CopyText(pattern, mask, kNarrowMax);
  else if (wideMask == nullptr || !ToNarrow(wideMask, pattern, kNarrowMax)) pattern[0] = 0;
  WIN32_FIND_DATAA fd;
  if (handle == INVALID_HANDLE_VALUE) handle = FindFirstFileA(pattern, &fd);
  else if (!FindNextFileA(handle, &fd)) handle = INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE) return handle;
  CopyText(out->name, pattern, kNarrowMax);
  *NamePart(out->name) = 0;
  AppendText(out->name, fd.cFileName, kNarrowMax);
  CopyText(out->shortName, fd.cAlternateFileName, kNarrowMax);
  FillCommon(fd, out);
  if (PlainAscii(out->name) || !ToWide(out->name, out->wideName, kWideMax)) out->wideName[0] = 0;
  return handle;
}

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

static_assert(sizeof(intptr_t) == sizeof(HANDLE));

FileFinder::FileFinder() {
  mask_[0] = 0;
  wideMask_[0] = 0;
}

FileFinder::~FileFinder() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) FindClose(AsHandle(handle_));
}

void FileFinder::SetMask(const char* mask) {
  CopyText(mask_, mask, kNarrowMax);
  if (wideMask_[0] == 0 && !ToWide(mask, wideMask_, kWideMax)) wideMask_[0] = 0;
  first_ = true;
}

bool FileFinder::Next(FoundEntry* out) {
  if (mask_[0] == 0) return false;
  for (;;) {
    if (first_) {
      // A search started again on this finder lets go of the previous one.
      if (AsHandle(handle_) != INVALID_HANDLE_VALUE) FindClose(AsHandle(handle_));
      handle_ = reinterpret_cast<intptr_t>(FindCore(INVALID_HANDLE_VALUE, wideMask_, mask_, out));
      if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return false;
    } else if (FindCore(AsHandle(handle_), wideMask_, mask_, out) == INVALID_HANDLE_VALUE) {
      return false;  // the handle stays for the destructor
    }
    out->isFolder = IsFolderAttribute(out->attributes);
    first_ = false;
    const char* part = NamePart(out->name);
    if (strcmp(part, ".") != 0 && strcmp(part, "..") != 0) return true;
  }
}

bool HasWildcards(const char* name, const char16* wideName) {
  if (wideName != nullptr && wideName[0] != 0) return FindAnyWide(wideName, u"*?") != nullptr;
  return name != nullptr && strpbrk(name, "*?") != nullptr;
}

bool GetFileInfo(const char* name, FoundEntry* out, const char16* wideName) {
  if (HasWildcards(name, wideName)) return false;
  HANDLE h = FindCore(INVALID_HANDLE_VALUE, wideName, name, out);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  out->isFolder = IsFolderAttribute(out->attributes);
  return true;
}
