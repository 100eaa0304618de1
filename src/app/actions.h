// The script's actions that reach outside the module: programs started before
// and after extraction, the temporary folder, files deleted before extraction,
// shortcuts, and the destination remembered for the next run. None of them
// reports an error or changes the exit code: whatever fails is skipped.
#pragma once

#include "platform/base.h"

// Setup (pass AfterClose) and Presetup (pass BeforeExtract): the command tail is
// appended, then the program is started from the destination. The buffer holds
// kScriptLineSize bytes and is changed in place.
void RunProgram(char* command, bool isPresetup);
// TempMode in pass TempFolder: picks the temporary folder as the destination and
// asks the question of the value, if any, unless the silent switch was given.
void PrepareTempFolder(const char* value, const char* const* fields);
// Removes the temporary folder: the current directory, when it is this run's
// temporary folder and need not be kept.
void DeleteTempFolder();
// Delete in pass Clean: removes what the mask matches in the current directory
// (the destination); folders go with their contents.
void DeleteMatching(const char* mask);
// Shortcut in pass AfterExtract, from the six fields of the command.
void CreateShortcut(const char* const* fields);
// With SavePath: text (size bytes) becomes the destination saved for it, if any.
void LoadSavedPath(char* text, int size);
// With SavePath: remembers the destination for defaultPath.
void SaveDestination(const char* destination);

// On Linux "/" in a script path is a separator too: it becomes "\" here.
void AcceptSlashes(char* text);
// The SavePath value name of a default path: ":", "\" and "/" become "%".
void SavedValueName(const char* defaultPath, char* out, int size);
// TempMode's question and title from its value and fields, the question's
// escapes ("\n", "\\") turned into characters.
void TempModeQuestion(const char* value, const char* const* fields, char* question, int questionSize,
                      char* title, int titleSize);
