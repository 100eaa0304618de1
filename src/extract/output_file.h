// Creating outputs: the file of a file entry and the folder of a folder entry,
// with the overwrite policy for names that are taken.
#pragma once

#include <cstdint>

#include "platform/base.h"

class DiskFile;
class OutputFolders;
struct ExtractOptions;
struct OutputPlace;

// Creates the output file (with file) or clears the way for a folder (without:
// deletes a file standing where the folder must go). name may be changed by a
// rename answer (it holds kNarrowMax bytes); the wide name is then dropped.
// The way to the output is opened through folders into *place, which the
// file then uses; false without a question when a link on the way is not
// followed or the way cannot be made.
bool CreateOutput(ExtractOptions& options, OutputFolders& folders, OutputPlace* place, DiskFile* file,
                  char* name, char16* wideName, int64_t size, uint32_t dosTime, int mode,
                  bool* skippedByChoice);
// True when the name was taken only through another file's short alias and is
// free now. Never on systems without short aliases.
bool FreeShortNameAlias(const char* name);
// Makes the folder of a folder entry; reports and records a failure. True when
// the folder counts as created. A folder reached through a link that the rule
// follows is that folder: it gets the entry's attributes and time.
bool MakeFolderEntry(ExtractOptions& options, OutputFolders& folders, const char* name, const char16* wideName,
                     uint32_t attributes, int64_t size, uint32_t dosTime, const struct FileStamp& modified);
