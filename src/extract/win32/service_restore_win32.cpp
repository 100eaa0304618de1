// Security descriptors and alternate data streams on the Windows NT family.
// The descriptor is handed to the system unchanged; a stream is written through
// the path "file:stream" and the file keeps its times and attributes.
#include "extract/service_restore.h"

#include <windows.h>

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "extract/extract_options.h"
#include "fs/file_find.h"
#include "fs/file_ops.h"
#include "platform/charset.h"
#include "platform/error.h"
#include "ui/log.h"
#include "ui/texts.h"

namespace {

// EnablePrivileges adjusts the token at most once per process: later calls return at once, and
// securityPrivilegeHeld keeps what the first try found.
bool privilegesTried = false;
bool securityPrivilegeHeld = false;

bool EnableOne(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES tp;
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
  if (!AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges can succeed while granting nothing, so success is judged by the last
  // error after the call and not by its return value alone.
  return GetLastError() == ERROR_SUCCESS;
}

void EnablePrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  // Only this result is kept, because it decides whether the system access list is written; the
  // restore privilege is enabled as well, and its result is not checked.
  securityPrivilegeHeld = EnableOne(token, "SeSecurityPrivilege");
  EnableOne(token, "SeRestorePrivilege");
  CloseHandle(token);
}

void ApplySecurity(ArchiveReader& archive, const char* name, const char16* wideName) {
  // Without the wide API the function returns before reading, so the block's data is left unread.
  if (!UseWideApi()) return;
  GrowArray<uint8_t> data;
  if (!ReadServiceData(archive, &data, nullptr)) return;
  EnablePrivileges();
  // Owner, group and discretionary list are always written; the system access list is added only
  // when the security privilege is held.
  SECURITY_INFORMATION flags = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (securityPrivilegeHeld) flags |= SACL_SECURITY_INFORMATION;
  // An empty block is passed as a null descriptor rather than as a pointer to no bytes.
  PSECURITY_DESCRIPTOR descriptor = data.Size() > 0 ? data.Data() : nullptr;
  BOOL done = wideName != nullptr
                  ? SetFileSecurityW(reinterpret_cast<LPCWSTR>(wideName), flags, descriptor)
                  : SetFileSecurityA(name, flags, descriptor);
  // A descriptor that cannot be set lowers the exit code only to a warning, since the file itself
  // is already extracted.
  if (!done) {
    const char* text = LoadText(kTextSecurityFailed);  // no text of its own unless a catalogue has one
    if (text[0] != 0) ReportMessage(text, name);
    SetExitCode(Warning);
  }
}

void RestoreStream(ArchiveReader& archive, const char* name, const char16* wideName) {
  if (!UseWideApi()) return;
  char16 path[kWideMax + 2];
  char16 base[kWideMax];
  if (wideName != nullptr && wideName[0] != 0) CopyWide(base, wideName, kWideMax);
  else if (!ToWide(name, base, kWideMax)) return;
  path[0] = 0;
  // A one-character name such as "a" becomes ".\a", so the appended ":stream" cannot read as a
  // drive letter.
  if (WideLength(base) == 1) CopyWide(path, u".\\", kWideMax);
  AppendWide(path, base, kWideMax);

  const GrowArray<uint8_t>& part = archive.service.serviceData;
  // The stream name is stored as UTF-16 bytes, so n counts units, and an odd last byte is dropped.
  int n = part.Size() / 2;
  int length = WideLength(path);
  // A name and stream that together do not fit the 1026-unit buffers count as a damaged block:
  // CrcError, and nothing is written.
  if (length + n >= 1026) {
    SetExitCode(CrcError);
    return;
  }
  char16 stream[1026];
  BytesToWide(part.Data(), stream, n);
  stream[n] = 0;
  if (!IsStreamPart(stream, n)) return;  // it would name another file
  for (int i = 0; i < n && stream[i] != 0; ++i) path[length++] = stream[i];
  path[length] = 0;

  FoundEntry info;
  bool found = GetFileInfo(name, &info, wideName);
  // Read-only is cleared so the stream can be created; the attributes and times found here are put
  // back after the stream is written.
  if (found && (info.attributes & FILE_ATTRIBUTE_READONLY))
    SetAttributes(name, wideName, info.attributes & ~uint32_t(FILE_ATTRIBUTE_READONLY));

  char narrowPath[kNarrowMax];
  // When the conversion fails, the 8-bit path is empty and only the UTF-16 path names the stream.
  if (!ToNarrow(path, narrowPath, sizeof narrowPath)) narrowPath[0] = 0;
  {
    // The scope closes the stream before the file's times are set again below.
    DiskFile out;
    if (out.CreateOrReport(narrowPath, path) && ReadServiceData(archive, nullptr, &out)) out.Close();
  }
  if (found) {
    DiskFile file;
    if (file.Open(name, wideName, true, true)) file.SetTimes(&info.modified, &info.created, &info.accessed);
    if (info.attributes & FILE_ATTRIBUTE_READONLY) SetAttributes(name, wideName, info.attributes);
  }
}

}  // namespace

void RestoreServiceData(ExtractOptions& options, ArchiveReader& archive, const char* name,
                        const char16* wideName) {
  // Blocks with any other name are ignored.
  const char* block = archive.service.name;
  if (strcmp(block, "ACL") == 0) {
    if (options.restoreSecurity) ApplySecurity(archive, name, wideName);
  } else if (strcmp(block, "STM") == 0) {
    RestoreStream(archive, name, wideName);
  }
}
