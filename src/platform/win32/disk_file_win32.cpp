// DiskFile on Win32: kernel32 file handles. A name goes to the UTF-16 (W) call
// when the system is of the NT family and the UTF-16 name is non-empty, else to
// the 8-bit (A) call; the 9x family has only working A calls.
//
// handle_ holds the HANDLE itself; INVALID_HANDLE_VALUE has all bits set, which
// is kInvalidHandle.
#include <windows.h>

#include <cstdio>

#include "fs/file_ops.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error.h"

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

FILETIME ToFileTimeStruct(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(t);
  ft.dwHighDateTime = DWORD(t >> 32);
  return ft;
}

// CreateFileW with the UTF-16 name when the rule allows it, else CreateFileA with
// the 8-bit name (or, when only a UTF-16 name was given, its conversion).
HANDLE OpenByNames(const char* name, const char16* wideName, DWORD access, DWORD share,
                   DWORD disposition, DWORD flags) {
  if (UseWideApi() && wideName != nullptr && wideName[0] != 0)
    return CreateFileW(reinterpret_cast<LPCWSTR>(wideName), access, share, nullptr, disposition,
                       flags, nullptr);
  char converted[kNarrowMax];
  if (name == nullptr || name[0] == 0) {
    if (wideName == nullptr || !ToNarrow(wideName, converted, sizeof converted)) {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    name = converted;
  }
  return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

}  // namespace

bool UseWideApi() {
  // The platform id never changes while the process runs: ask once.
  static const bool wide = [] {
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  }();
  return wide;
}

static_assert(sizeof(intptr_t) == sizeof(HANDLE));

intptr_t DiskFile::OsOpen(const char* name, const char16* wideName, bool forUpdate,
                          bool shareWrite) {
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  HANDLE h = OpenByNames(name, wideName, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  return reinterpret_cast<intptr_t>(h);
}

intptr_t DiskFile::OsCreate(const char* name, const char16* wideName, const OutputPlace* place,
                            bool* madeNew) {
  *madeNew = false;  // GetFileType still tells a device from a file
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  if (place == nullptr)
    return reinterpret_cast<intptr_t>(OpenByNames(name, wideName, access, FILE_SHARE_READ, CREATE_ALWAYS, 0));
  // An extraction's output (its folders held open): a link standing under the
  // name is replaced, never written through.
  HANDLE h = OpenByNames(name, wideName, access, FILE_SHARE_READ, CREATE_NEW, 0);
  if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return reinterpret_cast<intptr_t>(h);
  h = OpenByNames(name, wideName, access, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(h);
    if (!DeleteByName(name, wideName)) return kInvalidHandle;
    h = OpenByNames(name, wideName, access, FILE_SHARE_READ, CREATE_NEW, 0);
  } else {
    SetEndOfFile(h);  // the existing file, opened at its start, made empty
  }
  return reinterpret_cast<intptr_t>(h);
}

bool DiskFile::OsClose() { return CloseHandle(AsHandle(handle_)) != 0; }

int32_t DiskFile::OsRead(void* buffer, int32_t count) {
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), buffer, DWORD(count), &read, nullptr)) return -1;
  return int32_t(read);
}

// One WriteFile call; on failure *done gets what the system still wrote, so the
// caller can move back before the retry.
bool DiskFile::OsWrite(const void* buffer, int32_t count, int32_t* done) {
  // WriteFile may succeed with fewer bytes than asked (Wine does when a disk
  // fills up in the middle of a call): the rest is written by further calls,
  // or the data after it would land where the missing bytes belong. A failed
  // call need not report what it wrote before failing; the file position
  // before the first call and after the failure tells how far the file got,
  // so that a retry starts where this write started.
  const char* p = static_cast<const char*>(buffer);
  *done = 0;
  int64_t before = -1;
  if (!OsSeek(kSeekCurrent, 0, &before)) before = -1;
  while (*done < count) {
    DWORD written = 0;
    BOOL ok = WriteFile(AsHandle(handle_), p + *done, DWORD(count - *done), &written, nullptr);
    if (ok && written == 0) SetLastError(ERROR_DISK_FULL);  // no progress: never loop on it
    if (!ok || written == 0) {
      DWORD error = GetLastError();  // kept for whoever reports the failure
      int64_t after = -1;
      if (before >= 0 && OsSeek(kSeekCurrent, 0, &after) && after >= before && after - before < count)
        *done = int32_t(after - before);
      SetLastError(error);
      return false;
    }
    *done += int32_t(written);
  }
  return true;
}

bool DiskFile::OsSeek(int method, int64_t offset, int64_t* position) {
  static_assert(kSeekBegin == FILE_BEGIN && kSeekCurrent == FILE_CURRENT && kSeekEnd == FILE_END);
  LONG high = LONG(offset >> 32);
  // 0xFFFFFFFF is also a valid low part: only the error code tells a failure.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(AsHandle(handle_), LONG(uint32_t(offset)), &high, DWORD(method));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = int64_t(uint64_t(uint32_t(high)) << 32 | low);
  return true;
}

bool DiskFile::OsReserveHelps(int64_t) { return true; }

bool DiskFile::OsSetLength(int64_t length) {
  int64_t position;
  if (OsSeek(kSeekBegin, length, &position)) SetEndOfFile(AsHandle(handle_));
  return false;
}

bool DiskFile::OsSetTimes(const uint64_t* modified, const uint64_t* created,
                          const uint64_t* accessed) {
  FILETIME m, c, a;
  if (modified != nullptr) m = ToFileTimeStruct(*modified);
  if (created != nullptr) c = ToFileTimeStruct(*created);
  if (accessed != nullptr) a = ToFileTimeStruct(*accessed);
  return SetFileTime(AsHandle(handle_), created != nullptr ? &c : nullptr,
                     accessed != nullptr ? &a : nullptr, modified != nullptr ? &m : nullptr) != 0;
}

bool DiskFile::OsIsDevice() {
  DWORD type = GetFileType(AsHandle(handle_));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool DiskFile::OsDeleteByName() { return DeleteByName(name_, wideName_); }

uint32_t TickCount() { return GetTickCount(); }

void ExitProcessNow(int code) {
  fflush(nullptr);
  ExitProcess(UINT(code));
}
