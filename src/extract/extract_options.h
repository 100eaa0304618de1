// ExtractOptions: one record per extraction run. The archive reader also embeds
// one with the defaults when it is created without options.
#pragma once

#include <cstring>

#include "platform/base.h"
#include "platform/containers.h"

struct ExtractOptions {
  char command = 'X';              // 'X' extract with paths; 'T' test: decode and check only
  TextList fileMasks;              // which entries are selected
  TextList archiveNames;           // the archive files, in order
  char destPrefix[kNarrowMax] = {};   // prepended to every output name
  char16 destPrefixWide[kWideMax] = {};
  char password[128] = {};
  int overwriteMode = 0;           // 0: ask (unless the script decided)
  bool restoreModified = true;
  bool restoreCreated = false;
  bool restoreAccessed = false;
  bool restoreSecurity = false;
  bool keepBroken = false;
  int versionSelection = 0;
  bool shareWrite = false;

  ExtractOptions() = default;
  ~ExtractOptions() { WipePassword(); }
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;

  void WipePassword() {
    volatile char* p = password;
    for (size_t i = 0; i < sizeof password; ++i) p[i] = 0;
  }
};
