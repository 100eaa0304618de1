// The walk of zubpak create: every file and folder to store, in archive order
// (a folder after its contents, names sorted), with what cannot be stored
// reported on stderr at once. Symbolic links are followed (a loop is an error,
// a dangling link a warning); the archive being written is never stored in
// itself.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// One entry to store, as the walk found it.
struct Item {
  std::string name;  // as stored
  std::string path;  // where it is read
  struct stat st;
  bool folder = false;
};

class TreeWalk {
 public:
  // A file the walk skips: the archive being written, or the one it replaces.
  void SkipFile(const std::string& path);
  // Adds `path` and everything below it, stored under `name`.
  void Walk(const std::string& name, const std::string& path);

  std::vector<Item> items;
  int exitCode = 0;  // Warning or the first error met

 private:
  bool IsSkipped(const struct stat& st) const;
  void Warn(const std::string& path, const char* what);
  void Error(const std::string& path, const char* what, int code);
  void WalkFolder(const std::string& name, const std::string& path, const struct stat& st);

  std::vector<std::pair<dev_t, ino_t>> openFolders_;
  std::vector<std::pair<dev_t, ino_t>> skipped_;
};

// The stored name of a command-line path: relative, without "." components or
// trailing slashes. Empty, with the reason in *why, when the path is absolute,
// climbs with "..", or names nothing.
std::string StoredName(const std::string& path, const char** why);
