// Output creation and the overwrite policy.
#include "extract/output_file.h"

#include <cstring>

#include "extract/extract_options.h"
#include "fs/file_find.h"
#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "fs/output_folders.h"
#include "fs/paths.h"
#include "platform/disk_file.h"
#include "platform/error.h"
#include "ui/front_end.h"
#include "ui/log.h"
#include "ui/prompts.h"
#include "ui/texts.h"

bool CreateOutput(ExtractOptions& options, OutputFolders& folders, OutputPlace* place, DiskFile* file,
                  char* name, char16* wideName, int64_t size, uint32_t dosTime, int mode,
                  bool* skippedByChoice) {
  (void)options;
  (void)mode;
  *skippedByChoice = false;
  bool aliasTried = false;
  const char16* wide = wideName;
  // The way is opened again for every name asked about: a rename answer may
  // lead into another folder.
  while (folders.OpenParent(name, wide, place) == WalkResult::Ok) {
    if (GetAttributesAt(*place, name, wide) == kNoAttributes) goto create;
    if (!aliasTried) {
      aliasTried = true;
      if (FreeShortNameAlias(name)) continue;
    }
    char buffer[kNarrowMax];
    CopyText(buffer, name, sizeof buffer);
    char answer = 0;  // none of the letters, so a prompt without answer asks again
    AskReplace(&answer, buffer, sizeof buffer, uint32_t(size), dosTime);
    switch (answer) {
      case 'Y':
        goto create;
      case 'N':
        *skippedByChoice = true;
        return false;
      case 'R': {
        if (NamePart(buffer) == buffer) {
          char* part = NamePart(name);
          int room = kNarrowMax - int(part - name);
          CopyText(part, buffer, room);
        } else {
          CopyText(name, buffer, kNarrowMax);
        }
        if (wideName != nullptr) wideName[0] = 0;
        wide = nullptr;
        break;
      }
      case 'C':
        Terminate(UserBreak);
      default:
        if (GetExtractionUi() == nullptr) return false;  // nobody to ask
        break;
    }
  }
  return false;  // a link on the way that is not followed, or no way at all
create:
  if (file != nullptr && file->CreateAt(*place, name, wide)) return true;
  SetAttributesAt(*place, name, wide, 0);  // clears a read-only attribute
  // Outside the destination the folders are made by name; inside it the way
  // is made already.
  if (place->folder == kNoFolder) MakeFolderChain(name, wide, true);
  if (file != nullptr) return file->CreateAt(*place, name, wide);
  return DeleteAt(*place, name, wide);
}

namespace {

// A folder entry reached by its name alone (where the system has no links).
bool MakeFolderByName(ExtractOptions& options, OutputFolders& folders, const char* name, const char16* wideName,
                      uint32_t attributes, int64_t size, uint32_t dosTime, const FileStamp& modified) {
  bool made = CreateDir(name, wideName, attributes) == kDirCreated;
  bool existsAsFolder = false;
  if (!made) {
    existsAsFolder = FileExists(name, wideName);
    if (existsAsFolder && !IsFolderAttribute(GetAttributes(name, wideName))) {
      char path[kNarrowMax];
      char16 wide[kWideMax];
      CopyText(path, name, sizeof path);
      CopyWide(wide, wideName != nullptr ? wideName : u"", kWideMax);
      bool skipped;
      OutputPlace place;
      CreateOutput(options, folders, &place, nullptr, path, wide, size, dosTime, options.overwriteMode, &skipped);
      existsAsFolder = false;
    }
    if (!existsAsFolder) {  // a folder there already needs no parents made
      MakeFolderChain(name, wideName, true);
      made = CreateDir(name, wideName, attributes) == kDirCreated;
    }
  }
  if (!made) {
    if (!existsAsFolder) {
      ReportMessage(LoadText(kTextCannotCreateFolder), name);
      SetExitCode(CreateError);
      return false;
    }
    SetAttributes(name, wideName, attributes);
  }
  SetTimesByName(name, &modified, nullptr, nullptr);
  return true;
}

}  // namespace

bool FreeShortNameAlias(const char* name) {
  FoundEntry found;
  if (!GetFileInfo(name, &found, nullptr)) return false;
  if (found.shortName[0] == 0 || NamePart(found.name)[0] == 0) return false;
  if (NamesEqual(NamePart(found.name), found.shortName) == 0) return false;
  if (NamesEqual(NamePart(name), found.shortName) != 0) return false;
  // Systems with short aliases only: move the long-named file away, take the
  // alias with a placeholder, move the file back so it gets a new alias.
  char temp[kNarrowMax];
  bool freeTemp = false;
  for (int k = 0; k < 10000; k += 123) {
    CopyText(temp, name, sizeof temp);
    char number[32];
    FormatText(number, sizeof number, "ztmp%d", k);
    char* part = NamePart(temp);
    CopyText(part, number, kNarrowMax - int(part - temp));
    if (!FileExists(temp, nullptr)) {
      freeTemp = true;
      break;
    }
  }
  if (!freeTemp) return false;
  char longPath[kNarrowMax];
  DirPart(name, longPath, sizeof longPath);
  AppendText(longPath, NamePart(found.name), sizeof longPath);
  if (!MoveByName(longPath, temp)) return false;
  DiskFile placeholder;
  bool created = !FileExists(name, nullptr) && placeholder.Create(name, nullptr);
  MoveByName(temp, longPath);
  if (created) {
    placeholder.Close();
    DeleteByName(name, nullptr);
  }
  return true;
}

bool MakeFolderEntry(ExtractOptions& options, OutputFolders& folders, const char* name, const char16* wideName,
                     uint32_t attributes, int64_t size, uint32_t dosTime, const FileStamp& modified) {
  OutputPlace place;
  intptr_t folder;
  bool made;
  WalkResult r = folders.OpenFolder(name, wideName, &place, &folder, &made);
  if (r == WalkResult::Ok && folder == kNoFolder)
    return MakeFolderByName(options, folders, name, wideName, attributes, size, dosTime, modified);
  if (r == WalkResult::NotFolder) {
    // A file (or a link to no folder) stands there: the user is asked, through
    // the same policy, whether it may go.
    char path[kNarrowMax];
    char16 wide[kWideMax];
    CopyText(path, name, sizeof path);
    CopyWide(wide, wideName != nullptr ? wideName : u"", kWideMax);
    bool skipped;
    OutputPlace filePlace;
    CreateOutput(options, folders, &filePlace, nullptr, path, wide, size, dosTime, options.overwriteMode, &skipped);
    r = folders.OpenFolder(name, wideName, &place, &folder, &made);
  }
  if (r != WalkResult::Ok) {
    ReportMessage(LoadText(kTextCannotCreateFolder), name);
    SetExitCode(CreateError);
    return false;
  }
  SetFolderMetadata(folder, name, wideName, attributes, &modified);
  return true;
}
