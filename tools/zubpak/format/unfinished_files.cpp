// The list of files written under temporary names.
#include "zubpak/format/unfinished_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Function-local statics, built on first use; the mutex guards every access to the name list
// below.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}
// Removes only the first equal entry, and callers hold the lock; a name opened twice stays listed
// once more.
void Unlist(const std::string& name) {
  auto& names = Names();
  auto at = std::find(names.begin(), names.end(), name);
  if (at != names.end()) names.erase(at);
}

}  // namespace

int OpenUnfinished(const std::string& name, int flags, mode_t mode) {
  std::lock_guard<std::mutex> hold(Lock());
  int fd = open(name.c_str(), flags | O_CREAT, mode);
  if (fd >= 0) Names().push_back(name);
  return fd;
}

void DropUnfinished(const std::string& name) {
  std::lock_guard<std::mutex> hold(Lock());
  unlink(name.c_str());
  Unlist(name);
}

bool CommitUnfinished(const std::string& name, const std::string& target) {
  std::lock_guard<std::mutex> hold(Lock());
  if (rename(name.c_str(), target.c_str()) != 0) return false;
  Unlist(name);
  return true;
}

void RemoveUnfinishedFilesAndExit(int code) {
  Lock().lock();  // held until the end: no file is made or renamed after this
  for (const std::string& name : Names()) unlink(name.c_str());
  // _exit runs no destructors or atexit handlers, so the held lock and the list are never torn
  // down and stdio buffers are not flushed.
  _exit(code);
}
