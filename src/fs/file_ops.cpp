// The platform-independent file-system operations.
#include "fs/file_ops.h"

#include <cstring>

#include "fs/paths.h"
#include "platform/charset.h"

// For each backslash the 8-bit prefix is cut at n, which advances one 8-bit character per UTF-16
// unit; once the 8-bit name has ended, the prefix comes from the UTF-16 one instead. CreateDir
// results are ignored, since a folder may already exist.
void MakeFolderChain(const char* path, const char16* widePath, bool onlyParents) {
  if (widePath != nullptr && widePath[0] != 0) {
    char narrow[kNarrowMax];
    char16 wide[kWideMax];
    int n = 0;  // 8-bit position kept in step, one character per unit
    bool narrowEnded = false;
    for (int i = 0; i < kWideMax && widePath[i] != 0; ++i) {
      if (widePath[i] == u'\\') {
        CopyWide(wide, widePath, i + 1);
        if (!narrowEnded) {
          int len = n < kNarrowMax - 1 ? n : kNarrowMax - 1;
          memcpy(narrow, path, size_t(len));
          narrow[len] = 0;
        } else if (!ToNarrow(wide, narrow, sizeof narrow)) {
          narrow[0] = 0;
        }
        CreateDir(narrow, wide, 0);
      }
      if (!narrowEnded) {
        if (path[n] == 0) narrowEnded = true;
        else n = int(CharNextDbcs(path + n) - path);
      }
    }
  } else {
    char prefix[kNarrowMax];
    // Steps by whole DBCS characters, so a trail byte equal to a backslash is not taken as a
    // separator.
    for (int i = 0; i < kNarrowMax && path[i] != 0; i = int(CharNextDbcs(path + i) - path)) {
      if (path[i] == '\\') {
        memcpy(prefix, path, size_t(i));
        prefix[i] = 0;
        CreateDir(prefix, nullptr, 0);
      }
    }
  }
  // A path ending at a separator has already been made whole by the loop.
  if (!onlyParents && path[0] != 0 && !IsPathSeparator(*LastChar(path)))
    CreateDir(path, widePath, 0);
}
