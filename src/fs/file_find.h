// Directory searches: FileFinder walks the matches of one mask; GetFileInfo looks
// one name up.
#pragma once

#include <cstdint>

#include "fs/file_stamp.h"
#include "platform/base.h"

struct FoundEntry {
  char name[kNarrowMax];       // the mask with its name part replaced by the found name
  char16 wideName[kWideMax];   // the same in UTF-16; empty when all of it is plain ASCII
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint32_t dosTime = 0;
  bool isFolder = false;
  FileStamp modified, created, accessed;
  char shortName[kNarrowMax];  // the 8.3 alias; empty where the system has none
  uint64_t rawCreated = 0, rawAccessed = 0, rawModified = 0;
};

class FileFinder {
 public:
  FileFinder();
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  void SetMask(const char* mask);
  // A match other than "." and ".."; false at the end.
  bool Next(FoundEntry* out);

 private:
  char mask_[kNarrowMax];
  char16 wideMask_[kWideMax];
  bool first_ = true;
  [[maybe_unused]] intptr_t handle_ = -1;  // the Windows search handle
  void* state_ = nullptr;  // backend data
};

bool HasWildcards(const char* name, const char16* wideName);
// The single named file or folder (no wildcards allowed).
bool GetFileInfo(const char* name, FoundEntry* out, const char16* wideName);
