// The script's actions, written over the system services of system_services.h
// so that the same rules hold on Windows and on Linux.
#include "app/actions.h"

#include <cstring>

#include "app/script.h"
#include "app/system_services.h"
#include "fs/file_find.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "platform/charset.h"
#include "ui/front_end.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"

namespace {

// DeleteTempFolder compares the current folder's name part against this prefix, over its length
// without the terminating zero, so only a folder whose name begins with it can be removed.
constexpr const char kTempPrefix[] = "ZubSFX";

// An empty path stays empty instead of becoming "\", so a caller that needs a root must supply one
// itself, as DeleteMatching does.
void EnsureSeparator(char* path, int size) {
  if (path[0] != 0 && !IsPathSeparator(*LastChar(path))) AppendText(path, "\\", size);
}

// A ".." component would take a command outside the folder it works in.
bool ClimbsUp(const char* path) {
  // Walks the path one component at a time, with end stopping at the next separator or the
  // terminator; only a component of exactly two dots counts, so "..x" or "a..b" pass, while
  // "a\..\b" is caught at its second component.
  for (const char* p = path; *p != 0;) {
    const char* end = p;
    while (*end != 0 && !IsPathSeparator(*end)) ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
    // Steps over the separator; doubled separators give empty components, which never match.
    p = *end != 0 ? end + 1 : end;
  }
  return false;
}

// The shortcut's target split from its arguments (field 2).
void SplitShortcutTarget(const char* field, char* target, int targetSize, char* arguments, int argumentsSize) {
  // Cleared first, so every early return leaves no arguments.
  arguments[0] = 0;
  // Quoted form: the text after the closing quote, with its leading spaces, becomes the arguments;
  // without a closing quote the whole rest is the target.
  if (field[0] == '"') {
    CopyText(target, field + 1, targetSize);
    if (target[0] == 0) return;
    char* close = FindCharDbcs(target + 1, '"');
    if (close != nullptr) {
      CopyText(arguments, close + 1, argumentsSize);
      *close = 0;
    }
    return;
  }
  CopyText(target, field, targetSize);
  // Unquoted form: a field that names an existing file as a whole is the target, with no
  // arguments.
  if (FileExists(target, nullptr)) return;
  int cut = -1;
  // At each character that StartsShortcutArguments accepts, the text is cut there and tested as a
  // file; the loop does not stop, so the last cut that exists wins and its arguments overwrite any
  // earlier ones.
  for (char* p = target; *p != 0; p = CharNextDbcs(p)) {
    if (!StartsShortcutArguments(*p)) continue;
    char saved = *p;
    *p = 0;
    bool exists = FileExists(target, nullptr);
    *p = saved;
    if (!exists) continue;
    cut = int(p - target);
    // After a space the spaces are skipped; any other marker stays as the first character of the
    // arguments.
    if (saved == ' ') {
      const char* a = p + 1;
      while (*a == ' ') ++a;
      CopyText(arguments, a, argumentsSize);
    } else {
      CopyText(arguments, p, argumentsSize);  // the slash starts the arguments
    }
  }
  // When no prefix names a file, the whole field stays the target and the arguments stay empty.
  if (cut >= 0) target[cut] = 0;
}

}  // namespace

void AcceptSlashes(char* text) {
#ifndef _WIN32
  SlashesToBackslashes(text, nullptr, 0);
#else
  (void)text;
#endif
}

// Steps with CharNextDbcs so that trail bytes of double-byte characters are never replaced;
// "C:\Program Files\App" becomes "C%%Program Files%App".
void SavedValueName(const char* defaultPath, char* out, int size) {
  CopyText(out, defaultPath, size);
  for (char* p = out; *p != 0; p = CharNextDbcs(p))
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

// The tail gets one separating space unless it already begins with one; appends stop at
// kScriptLineSize bytes, the size of the command buffer.
void RunProgram(char* command, bool isPresetup) {
  if (sfx.commandTail[0] != 0) {
    if (sfx.commandTail[0] != ' ') AppendText(command, " ", kScriptLineSize);
    AppendText(command, sfx.commandTail, kScriptLineSize);
  }
  StartProgram(command, isPresetup);
}

// The "question@title" form is taken only when the value has no comma and something follows the
// "@"; for "Install?@Setup" the "@" is at 8, n is 9, so question is "Install?" and title "Setup".
void TempModeQuestion(const char* value, const char* const* fields, char* question, int questionSize,
                      char* title, int titleSize) {
  const char* at = FindCharDbcs(value, '@');
  if (FindCharDbcs(value, ',') == nullptr && at != nullptr && at[1] != 0) {
    int n = int(at - value) + 1;
    CopyText(question, value, n < questionSize ? n : questionSize);
    CopyText(title, at + 1, titleSize);
  } else {
    CopyText(question, fields[0], questionSize);
    CopyText(title, fields[1], titleSize);
  }
  // Unescapes in place: each step reads one or two bytes and writes one, so out never passes p;
  // other backslashes, and a lone trailing one, are copied as they stand.
  char* out = question;
  for (const char* p = question; *p != 0; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

// The destination is set before any question, so with no value, the silent switch or no front end
// the temporary folder is simply used.
void PrepareTempFolder(const char* value, const char* const* fields) {
  char folder[kNarrowMax];
  if (!PickTempFolder(folder, sizeof folder)) return;
  FrontEnd* fe = GetFrontEnd();
  if (fe != nullptr) fe->SetDestination(folder);
  if (value[0] == 0 || sfx.silentSwitch || fe == nullptr) return;
  char question[kScriptLineSize], title[kScriptLineSize];
  TempModeQuestion(value, fields, question, sizeof question, title, sizeof title);
  constexpr unsigned kIconQuestion = 0x20;
  // Any answer but yes keeps the folder, which DeleteTempFolder then leaves, and ends the run as
  // cancelled.
  if (fe->ShowMessage(question, title, kBoxYesNo | kIconQuestion) != kAnswerYes) {
    sfx.keepTempFolder = true;
    runStatus.runState = Cancelled;
    fe->EndWindow(1);
  }
}

// ReleaseUnusedTempFolder runs before every check, even when the folder is kept.
void DeleteTempFolder() {
  char current[kNarrowMax];
  ReleaseUnusedTempFolder();
  if (!GetCurrentDir(current, sizeof current)) return;
  if (sfx.keepTempFolder) return;
  if (CompareNames(NamePart(current), kTempPrefix, int(sizeof kTempPrefix) - 1) != 0) return;
  if (!IsOwnTempFolder(current)) return;
  // The folder is left first so it is not the working directory while removed; current holds the
  // full path, which stays valid after the move.
  if (!SetCurrentDir("..")) return;
  RemoveFolderTree(current);
}

void DeleteMatching(const char* value) {
  char mask[kNarrowMax];
  CopyText(mask, value, sizeof mask);
  AcceptSlashes(mask);
  // An empty mask or one that climbs out of the destination deletes nothing.
  if (mask[0] == 0 || ClimbsUp(mask)) return;
  char base[kNarrowMax], pattern[kNarrowMax];
  if (!GetCurrentDir(base, sizeof base)) return;
  CopyText(pattern, base, sizeof pattern);
  EnsureSeparator(pattern, sizeof pattern);
  AppendText(pattern, mask, sizeof pattern);
  char root[kNarrowMax];
  RootOfPath(base, root, sizeof root);
  EnsureSeparator(root, sizeof root);
  // Fallback for a base whose root part is empty.
  if (root[0] == 0) CopyText(root, "\\", sizeof root);
  bool wildcards = HasWildcards(mask, nullptr);
  FileFinder finder;
  finder.SetMask(pattern);
  FoundEntry entry;
  while (finder.Next(&entry)) {
    ClearAttributes(entry.name, entry.wideName);
    if (entry.isFolder && NtVersion() != 4) {
      // With a wildcard, a folder is removed only when the base has at least four characters and
      // is longer than its root; for base "C:\" the whole deletion stops at the first folder
      // found, while an exact name is removed even there.
      if ((strlen(base) >= 4 && strlen(root) < strlen(base)) || !wildcards)
        RemoveFolderTree(entry.name);
      else
        return;  // the destination is a root: a wildcard must not empty the drive
    }
    // Entries already gone, such as a folder just removed, are skipped.
    if (!FileExists(entry.name, entry.wideName)) continue;
    if (DeleteByName(entry.name, entry.wideName)) continue;
    // In use: moved aside under the first free numbered name.
    char aside[kNarrowMax];
    // Tries "name.0.tmp", "name.1.tmp" and so on; only the first free name gets one move attempt,
    // and the restart deletion is asked for only when that move succeeds.
    for (int n = 0; n < 10000; ++n) {
      FormatText(aside, sizeof aside, "%s.%d.tmp", entry.name, n);
      if (FileExists(aside, nullptr)) continue;
      if (MoveByName(entry.name, aside) && NtVersion() != 0) DeleteAtRestart(aside);
      break;
    }
  }
}

void CreateShortcut(const char* const* fields) {
  // Field 0's first character, upper-cased, picks the shortcut folder; field 2 is a subfolder, 3
  // the description, 4 the name and 5 the icon.
  char kind = char(UpperOemChar(uint8_t(fields[0][0])));
  char target[kNarrowMax], arguments[kScriptLineSize];
  SplitShortcutTarget(fields[1], target, sizeof target, arguments, sizeof arguments);
  if (target[0] == 0) return;
  char fullTarget[kNarrowMax];
  GetFullPath(target, fullTarget, sizeof fullTarget);

  char folder[kNarrowMax];
  if (!ShortcutFolder(kind, folder, sizeof folder)) return;
  EnsureSeparator(folder, sizeof folder);
  if (fields[2][0] != 0) {
    char sub[kNarrowMax];
    CopyText(sub, fields[2], sizeof sub);
    AcceptSlashes(sub);
    // A subfolder that climbs up cancels the whole shortcut.
    if (ClimbsUp(sub)) return;
    AppendText(folder, sub, sizeof folder);
    EnsureSeparator(folder, sizeof folder);
  }
  // The name of field 5, else of the target as split from its quotes and
  // arguments.
  char name[kNarrowMax];
  CopyText(name, NamePart(fields[4][0] != 0 ? fields[4] : target), sizeof name);
  if (name[0] == 0) return;
  char shortcutPath[kNarrowMax];
  CopyText(shortcutPath, folder, sizeof shortcutPath);
  AppendText(shortcutPath, name, sizeof shortcutPath);
  // The extension includes its dot, hence extension + 1; a name that already ends in it keeps the
  // path as is, but the extension is cut from spec.name.
  const char* extension = ShortcutExtension();
  if (!HasExtension(shortcutPath, extension + 1)) {
    AppendText(shortcutPath, extension, sizeof shortcutPath);
  } else if (const char* dot = ExtensionPos(name)) {
    name[dot - name] = 0;
  }
  MakeFolderChain(shortcutPath, nullptr, true);

  char workFolder[kNarrowMax];
  CopyText(workFolder, fullTarget, sizeof workFolder);
  RemoveNamePart(workFolder);
  // When RemoveNamePart leaves the target unchanged there is no folder part, so no work folder is
  // given.
  if (strcmp(workFolder, fullTarget) == 0) workFolder[0] = 0;
  char icon[kNarrowMax];
  CopyText(icon, fields[5], sizeof icon);
  ShortcutSpec spec;
  spec.path = shortcutPath;
  spec.target = fullTarget;
  spec.arguments = arguments;
  spec.description = fields[3];
  spec.icon = icon;
  spec.workFolder = workFolder;
  spec.name = name;
  spec.folder = folder;
  WriteShortcut(spec);
}

// text is both the key, through SavedValueName, and the result; it stays unchanged when saving is
// off or nothing was stored.
void LoadSavedPath(char* text, int size) {
  if (!sfx.savePathEnabled) return;
  char name[kNarrowMax], saved[kNarrowMax];
  SavedValueName(text, name, sizeof name);
  if (ReadSavedValue(name, saved, sizeof saved)) CopyText(text, saved, size);
}

// Keyed by defaultPath, the same name LoadSavedPath derives from the default path, so the next run
// finds it; nothing is saved without a default path.
void SaveDestination(const char* destination) {
  if (!sfx.savePathEnabled || sfx.defaultPath[0] == 0) return;
  char name[kNarrowMax];
  SavedValueName(sfx.defaultPath, name, sizeof name);
  WriteSavedValue(name, destination);
}
