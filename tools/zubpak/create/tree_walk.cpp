// The walk over the files and folders named on zubpak create's command line.
#include "zubpak/create/tree_walk.h"

#include <dirent.h>
#include <errno.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/error.h"

// Skips are keyed by device and inode, so another path to the same file is still skipped. A path
// that cannot be stat'ed, for example one not yet created, records nothing.
void TreeWalk::SkipFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) skipped_.push_back({st.st_dev, st.st_ino});
}

bool TreeWalk::IsSkipped(const struct stat& st) const {
  return std::find(skipped_.begin(), skipped_.end(), std::make_pair(st.st_dev, st.st_ino)) != skipped_.end();
}

// Only raises 0 to Warning and never lowers an error.
void TreeWalk::Warn(const std::string& path, const char* what) {
  fprintf(stderr, "zubpak: %s: %s\n", path.c_str(), what);
  if (exitCode == 0) exitCode = Warning;
}

// Overwrites 0 or Warning, so exitCode keeps the first error code met.
void TreeWalk::Error(const std::string& path, const char* what, int code) {
  fprintf(stderr, "zubpak: %s: %s\n", path.c_str(), what);
  if (exitCode == 0 || exitCode == Warning) exitCode = code;
}

void TreeWalk::Walk(const std::string& name, const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    Error(path, strerror(errno), OpenError);
    return;
  }
  // After lstat succeeds, stat replaces st with the link target's details, so the skip check and
  // the type test below see the target.
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
    Warn(path, "dangling symbolic link; skipped");
    return;
  }
  if (IsSkipped(st)) return;
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is the base.
  std::string base = name.substr(name.rfind('/') + 1);
  if (strncasecmp(base.c_str(), "__zub_", 6) == 0) {
    Warn(path, "names beginning with __zub_ are reserved and never extracted; skipped");
    return;
  }
  if (S_ISREG(st.st_mode)) items.push_back({name, path, st, false});
  else if (S_ISDIR(st.st_mode)) WalkFolder(name, path, st);
  else Warn(path, "not a regular file or folder; skipped");
}

void TreeWalk::WalkFolder(const std::string& name, const std::string& path, const struct stat& st) {
  auto id = std::make_pair(st.st_dev, st.st_ino);
  // openFolders_ holds only the folders on the current path. A loop is a folder reached again
  // inside itself; the same folder reached through two separate branches is walked twice.
  if (std::find(openFolders_.begin(), openFolders_.end(), id) != openFolders_.end()) {
    Error(path, "symbolic link loop; not followed", OpenError);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    Error(path, strerror(errno), OpenError);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(dir);
  // Sorting by bytes gives a fixed archive order whatever readdir returns.
  std::sort(names.begin(), names.end());
  openFolders_.push_back(id);
  for (const auto& n : names) Walk(name + "/" + n, path + "/" + n);
  openFolders_.pop_back();
  items.push_back({name, path, st, true});
}

std::string StoredName(const std::string& path, const char** why) {
  if (!path.empty() && path[0] == '/') {
    *why = "absolute paths are not stored; give a relative path";
    return "";
  }
  std::string result;
  size_t i = 0;
  // The loop runs to i == size so the last component is taken: "./a//b/" splits into ".", "a", "",
  // "b", "", which gives "a/b".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      *why = "paths with \"..\" are not stored";
      return "";
    }
    if (!part.empty() && part != ".") result += (result.empty() ? "" : "/") + part;
    i = j + 1;
  }
  // Paths such as "." or "./" reduce to nothing.
  if (result.empty()) *why = "nothing to store under this name (use the folder's contents)";
  return result;
}
