// OutputFolders: where the outputs of an extraction go. Opens the way from the
// destination folder to each output with the rule of fs/folder_walk.h (links
// followed only when they belong to the user or the administrator) and keeps
// the folders open for the next output. The operations on an output
// (OutputPlace) then act inside the open folder, never again by the whole name.
#pragma once

#include <cstdint>

#include "fs/folder_walk.h"
#include "platform/base.h"

struct FileStamp;

#ifdef _WIN32
using SystemChar = char16;
constexpr int kSystemMax = kWideMax;
#else
using SystemChar = char;
constexpr int kSystemMax = kNarrowMax;
#endif

// One output as the system names it, and the open folder that holds it.
struct OutputPlace {
  // The open folder (POSIX: its descriptor; Windows: its handle, the folders
  // above it held open too). kNoFolder: the output lies outside the
  // destination (a name the user typed) and is reached by its name alone.
  intptr_t folder = kNoFolder;
  int leafStart = 0;  // where the output's own name starts in path
  SystemChar path[kSystemMax];
  const SystemChar* Leaf() const { return path + leafStart; }
};

class OutputFolders {
 public:
  OutputFolders();
  ~OutputFolders();
  OutputFolders(const OutputFolders&) = delete;
  OutputFolders& operator=(const OutputFolders&) = delete;

  // The destination folder: prefix of every output name (empty: the current
  // folder). Closes the folders kept open.
  void SetDestination(const char* prefix, const char16* widePrefix);
  // Opens the folders that hold the output, making missing ones, and fills
  // place. An output outside the destination gets place->folder = kNoFolder
  // and Ok. Refused: a link on the way is not followed; Failed: the way
  // cannot be opened or made (a file stands where a folder must be).
  WalkResult OpenParent(const char* name, const char16* wideName, OutputPlace* place);
  // The folder of a folder entry itself, opened or made (*made), following a
  // link to it under the same rule; its handle in *folder until the next call.
  // NotFolder: something else stands under the name (a file, a link to none).
  WalkResult OpenFolder(const char* name, const char16* wideName, OutputPlace* place,
                        intptr_t* folder, bool* made);
  // Closes the folders kept open.
  void Release();

 private:
  bool SystemName(const char* name, const char16* wideName, OutputPlace* place);
  struct State;
  State* state_;
};

// Operations on an output inside its open folder; with place.folder ==
// kNoFolder they act by the names, as the name-based ones of fs/file_ops.h.
// None follows a link in the output's own name.
uint32_t GetAttributesAt(const OutputPlace& place, const char* name, const char16* wideName);
bool SetAttributesAt(const OutputPlace& place, const char* name, const char16* wideName,
                     uint32_t attributes);
bool DeleteAt(const OutputPlace& place, const char* name, const char16* wideName);
// The attributes and modified time of a folder opened by OpenFolder.
void SetFolderMetadata(intptr_t folder, const char* name, const char16* wideName,
                       uint32_t attributes, const FileStamp* modified);
