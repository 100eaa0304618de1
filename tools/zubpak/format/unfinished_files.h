// Files zubpak writes under temporary names until they are complete (the
// archive, the groups packed beside it, the volumes). Each is opened, removed
// and renamed into place through these calls, which keep a list of them; a
// create ended by a signal removes every one still on the list
// (RemoveUnfinishedFilesAndExit, called from the thread that waits for
// signals: the list's lock makes each open or rename and its entry in the list
// one step, so no file escapes between them).
#pragma once

#include <sys/types.h>

#include <string>

// open(2) with O_CREAT; the name is listed when the file was made.
int OpenUnfinished(const std::string& name, int flags, mode_t mode);
// Removes the file and its entry.
void DropUnfinished(const std::string& name);
// Renames the finished file into place; false with errno set when that fails
// (the entry stays, so the file goes at a signal or with DropUnfinished).
bool CommitUnfinished(const std::string& name, const std::string& target);
// Removes every listed file and ends the process with `code`; nothing listed
// can be made or renamed after it has begun.
[[noreturn]] void RemoveUnfinishedFilesAndExit(int code);
