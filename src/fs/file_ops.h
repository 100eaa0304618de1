// Name-based file-system operations. Each takes an 8-bit and a UTF-16 name and
// uses the UTF-16 one when it is present and non-empty.
//
// Attributes are the Windows bits (0x01 read-only, 0x10 folder, 0x20 archive).
// On POSIX an attribute value may instead carry a Unix mode (kUnixModeFlag plus
// the permission bits), which the POSIX backend applies as it stands.
#pragma once

#include <cstdint>

#include "platform/base.h"

struct FileStamp;

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kNoAttributes = 0xFFFFFFFF;
constexpr uint32_t kUnixModeFlag = 0x80000000;  // low 9 bits: permission bits

enum CreateDirResult : int { kDirCreated = 0, kDirFailed = 1, kDirNoPath = 2 };

int CreateDir(const char* name, const char16* wideName, uint32_t attributes);
// Creates every folder named by a prefix ending at a backslash, and, unless
// onlyParents, the whole path.
void MakeFolderChain(const char* path, const char16* widePath, bool onlyParents);
void SetTimesByName(const char* name, const FileStamp* modified, const FileStamp* created,
                    const FileStamp* accessed);
bool FileExists(const char* name, const char16* wideName);
uint32_t GetAttributes(const char* name, const char16* wideName);
inline bool IsFolderAttribute(uint32_t a) { return a != kNoAttributes && (a & kAttrDirectory) != 0; }
bool SetAttributes(const char* name, const char16* wideName, uint32_t attributes);
inline bool ClearAttributes(const char* name, const char16* wideName) {
  return SetAttributes(name, wideName, 0);
}
bool DeleteByName(const char* name, const char16* wideName);
// Renames a file (8-bit names only).
bool MoveByName(const char* from, const char* to);
// The absolute form of path; the input itself when that fails.
void GetFullPath(const char* path, char* out, int size);
// The current directory (backslash-separated on every platform).
bool GetCurrentDir(char* out, int size);
bool SetCurrentDir(const char* path);
// The full path of the running program.
bool GetModulePath(char* out, int size);
// Sets an environment variable to a path, in the system's own form.
void SetPathVariable(const char* name, const char* path);
