// The walk from the destination folder down to the folder of an output, one
// folder at a time, each opened inside the one before it.
//
// Folders that others can write to (a shared folder, a project folder under
// /tmp, C:\ProgramData) may hold links planted before the installation. A
// symbolic link (on Windows a reparse point: a junction or a symbolic link) on
// the way is therefore followed only when it belongs to the user running the
// program or to the system's administrator account; the walk stops at any
// other link, and the output is not made. The destination itself and the
// folders above it are the user's choice and are followed as they stand.
//
// Every folder on the way stays open while the output is made in it: on POSIX
// the output is made relative to the open folder, on Windows the open handles
// keep the folders from being renamed or replaced. So a folder swapped for a
// link after its check cannot redirect the output.
//
// The open folders are kept for the next output: consecutive entries of one
// folder cost no further system calls for the way there.
//
// The walk is written once over a System that does the opening (the POSIX and
// Windows backends, a stand-in in the tests):
//   using Char;                              the system name's character
//   static constexpr Char kSeparator;
//   static constexpr int kKeep;              folders kept open at most; deeper
//                                            ones are opened one after another
//   intptr_t OpenRoot(const Char* path, int length);   -1 on failure; length 0:
//                                            the current folder
//   FolderStep Open(intptr_t parent, const Char* path, int start, int end,
//                   intptr_t* folder, intptr_t* link);  path[start, end) names a
//                                            folder of parent; a link is checked
//                                            and, when trusted, followed
//   bool Make(intptr_t parent, const Char* path, int start, int end);
//   void Close(intptr_t handle);
#pragma once

#include <cstdint>
#include <initializer_list>

// What one name on the way turned out to be.
enum class FolderStep {
  Folder,       // a folder, opened
  TrustedLink,  // a link of the user or the administrator, followed to its folder
  OtherLink,    // a link of anyone else: not followed
  Missing,      // nothing there
  NotFolder,    // a file, or a link to no folder
  Failed,       // anything else (no access, a name the system refuses)
};

enum class WalkResult {
  Ok,         // every folder opened (missing ones made)
  Refused,    // a link on the way is not followed
  NotFolder,  // the last name walked is no folder
  Failed,     // a folder could not be opened or made
};

constexpr intptr_t kNoFolder = -1;

template <typename System>
class FolderWalk {
 public:
  using Char = typename System::Char;

  explicit FolderWalk(System& system) : system_(system) {}
  ~FolderWalk() { SetRoot(nullptr, 0); }
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // The destination: path[0, length), ending at a separator, or nothing for the
  // current folder. Closes everything kept.
  void SetRoot(const Char* path, int length) {
    Release();
    if (root_ != kNoFolder) system_.Close(root_);
    root_ = kNoFolder;
    rootTried_ = false;
    rootLength_ = 0;
    if (path == nullptr || length >= kMaxPath) return;
    for (int i = 0; i < length; ++i) cached_[i] = path[i];
    rootLength_ = length;
  }
  int RootLength() const { return rootLength_; }
  // True when path lies below the destination (it begins with it).
  bool Below(const Char* path) const {
    for (int i = 0; i < rootLength_; ++i)
      if (path[i] != cached_[i]) return false;
    return true;
  }

  // Opens every folder named in path[RootLength(), end): each name that ends
  // at a separator, and the last one also when it runs up to end. Missing
  // folders are made. REQUIRES: Below(path). On Ok *folder is the deepest
  // folder, open until the next call; *made tells whether the walk made it.
  // *parent is the folder that holds the last name walked (on Ok and on
  // NotFolder), open as long.
  WalkResult Walk(const Char* path, int end, intptr_t* folder, intptr_t* parentOut, bool* made) {
    *folder = kNoFolder;
    *parentOut = kNoFolder;
    *made = false;
    CloseDeep();
    if (root_ == kNoFolder) {
      if (rootTried_) return WalkResult::Failed;
      rootTried_ = true;
      root_ = system_.OpenRoot(cached_, rootLength_);
      if (root_ == kNoFolder) return WalkResult::Failed;
    }
    if (end >= kMaxPath) return WalkResult::Failed;
    // Keep the levels whose names are the same as last time.
    int keep = 0;
    while (keep < depth_ && levels_[keep].end <= end && SameUpTo(path, levels_[keep].end)) ++keep;
    Truncate(keep);
    int start = keep > 0 ? levels_[keep - 1].end : rootLength_;
    intptr_t parent = keep > 0 ? levels_[keep - 1].folder : root_;
    *parentOut = keep > 1 ? levels_[keep - 2].folder : keep == 1 ? root_ : kNoFolder;
    int level = keep;
    while (start < end) {
      while (start < end && path[start] == System::kSeparator) ++start;
      int stop = start;
      while (stop < end && path[stop] != System::kSeparator) ++stop;
      if (stop == start) break;
      if (IsDot(path, start, stop)) {  // "." stays where it is
        start = stop;
        continue;
      }
      intptr_t next = kNoFolder, link = kNoFolder;
      FolderStep step = system_.Open(parent, path, start, stop, &next, &link);
      bool madeHere = false;
      for (int tries = 0; step == FolderStep::Missing && tries < 2; ++tries) {
        madeHere = system_.Make(parent, path, start, stop);
        step = system_.Open(parent, path, start, stop, &next, &link);
      }
      switch (step) {
        case FolderStep::Folder:
        case FolderStep::TrustedLink:
          break;
        case FolderStep::OtherLink:
          return WalkResult::Refused;
        case FolderStep::NotFolder:
          *parentOut = parent;
          return stop >= end ? WalkResult::NotFolder : WalkResult::Failed;
        default:
          return WalkResult::Failed;
      }
      *made = madeHere && step == FolderStep::Folder;
      if (level < System::kKeep) {
        levels_[level] = {stop, next, link};
        for (int i = start; i < stop; ++i) cached_[i] = path[i];
        cached_[stop] = System::kSeparator;  // compared only up to a level's end
        depth_ = ++level;
      } else {  // too deep to keep: only the current one and its parent stay open
        if (deepParent_ != kNoFolder) system_.Close(deepParent_);
        if (deepLink_ != kNoFolder) system_.Close(deepLink_);
        deepParent_ = deep_;
        deep_ = next;
        deepLink_ = link;
      }
      *parentOut = parent;
      parent = next;
      start = stop;
    }
    *folder = parent;
    return WalkResult::Ok;
  }

  // Closes every folder kept open.
  void Release() {
    Truncate(0);
    CloseDeep();
  }

 private:
  static constexpr int kMaxPath = 4096;
  struct Level {
    int end;          // where its name ends in the path
    intptr_t folder;  // the open folder
    intptr_t link;    // the link followed to it, held open where the system needs it
  };

  static bool IsDot(const Char* path, int start, int stop) {
    return stop - start == 1 && path[start] == Char('.');
  }
  // The path names the same folders as the kept ones up to end, where a name
  // of it ends too.
  bool SameUpTo(const Char* path, int end) const {
    for (int i = rootLength_; i < end; ++i)
      if (path[i] != cached_[i]) return false;
    return path[end] == System::kSeparator || path[end] == 0;
  }
  void Truncate(int depth) {
    while (depth_ > depth) {
      Level& l = levels_[--depth_];
      system_.Close(l.folder);
      if (l.link != kNoFolder) system_.Close(l.link);
    }
  }
  void CloseDeep() {
    for (intptr_t* h : {&deep_, &deepParent_, &deepLink_}) {
      if (*h != kNoFolder) system_.Close(*h);
      *h = kNoFolder;
    }
  }

  System& system_;
  intptr_t root_ = kNoFolder;
  bool rootTried_ = false;
  int rootLength_ = 0;
  int depth_ = 0;
  intptr_t deep_ = kNoFolder;  // the levels below the kept ones
  intptr_t deepParent_ = kNoFolder;
  intptr_t deepLink_ = kNoFolder;
  Char cached_[kMaxPath];  // the root, then the names of the kept levels
  Level levels_[System::kKeep];
};
