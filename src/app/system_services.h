// What the script and its actions need of the system: environment, registry,
// temporary folder, folder removal, program start and shortcut files. The
// backends live in posix/ (the Linux stand-ins) and win32/ (the shell and
// registry calls); the logic around them is shared in script.cpp and actions.cpp.
#pragma once

#include "platform/base.h"

// ExpandEnvironmentStrings: "%NAME%" of an existing variable is replaced, any
// other text stays as written. The result is cut to size; never overflows.
void ExpandEnvironment(const char* text, char* out, int size);

// The program-files folder ("ProgramFilesDir"); false when it cannot be read.
bool ProgramFilesFolder(char* out, int size);

// The SavePath values under "Software\Zubpak SFX" of the current user.
bool ReadSavedValue(const char* name, char* out, int size);
void WriteSavedValue(const char* name, const char* data);

// A fresh name for the temporary folder ("ZubSFX" and a number in the system's
// temporary folder); false when there is none. On Linux the folder is created
// at once (mode 0700), and asking again in the same run gives the same folder.
bool PickTempFolder(char* out, int size);
// True when path may be removed as the temporary folder of this run.
bool IsOwnTempFolder(const char* path);
// Removes the temporary folder made by PickTempFolder when nothing uses it
// (Linux, where it exists before Install); nothing elsewhere.
void ReleaseUnusedTempFolder();

// Removes a folder with everything in it, silently; symbolic links are removed,
// never followed.
void RemoveFolderTree(const char* path);

// The major version of the NT family, 0 on the 9x family. Linux answers like a
// current NT (neither 0 nor 4).
int NtVersion();
// Schedules a file for deletion at the next restart (nothing on Linux).
void DeleteAtRestart(const char* path);

// Starts a Setup or Presetup command (the command tail already appended), waits
// and pauses as the command's kind asks. The buffer holds kScriptLineSize bytes
// and may be changed.
void StartProgram(char* command, bool isPresetup);

// Where the target of a shortcut ends when it is not quoted: at a space, and on
// Windows also at a slash.
bool StartsShortcutArguments(char c);
// The file extension of a shortcut, with its full stop.
const char* ShortcutExtension();
// The folder of a shortcut kind (P programs, S start menu, T startup, other:
// desktop), with a separator at its end; false when the system has none.
bool ShortcutFolder(char kind, char* out, int size);

struct ShortcutSpec {
  const char* path;         // the shortcut file to write
  const char* target;       // full path of the program
  const char* arguments;    // may be empty
  const char* description;  // may be empty
  const char* icon;         // may be empty
  const char* workFolder;   // may be empty
  const char* name;         // the shortcut's name, without its extension
  const char* folder;       // the folder holding it, for the change notice
};
// Writes the shortcut; failures are silent.
void WriteShortcut(const ShortcutSpec& spec);
