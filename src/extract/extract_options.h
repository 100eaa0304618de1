// ExtractOptions: one record per extraction run.
#pragma once

#include "platform/base.h"
#include "platform/containers.h"

class PasswordHolder;

struct ExtractOptions {
  char command = 'X';              // 'X' extract with paths; 'T' test: decode and check only
  TextList fileMasks;              // which entries are selected
  TextList archiveNames;           // the archive files, in order
  char destPrefix[kNarrowMax] = {};   // prepended to every output name
  char16 destPrefixWide[kWideMax] = {};
  PasswordHolder* passwords = nullptr;  // the run's password; null when there is none
  int overwriteMode = 0;           // 0: ask (unless the script decided)
  bool restoreModified = true;
  bool restoreCreated = false;
  bool restoreAccessed = false;
  bool restoreSecurity = false;
  bool keepBroken = false;
  int versionSelection = 0;
  bool shareWrite = false;

  ExtractOptions() = default;
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
};
