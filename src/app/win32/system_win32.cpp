// The system services of the Windows module: the environment, the registry, the
// shell's folder removal and special folders, ShellExecuteEx and shell links.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "app/script.h"
#include "app/system_services.h"
#include "fs/paths.h"
#include "platform/charset.h"
#include "ui/front_end.h"
#include "app/sfx_state.h"

namespace {

// Key under the current user that holds the SavePath values, created on first write.
constexpr const char kSavePathKey[] = "Software\\Zubpak SFX";
// Key under the local machine from which ProgramFilesDir is read.
constexpr const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// The shell link's class and interfaces, spelled out so that no GUID library is
// needed.
const GUID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The ANSI shell-link interface, matching the char strings of ShortcutSpec.
const GUID kIidShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Any attributes at all count, so folders exist as well as files.
bool Exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// Only string types are accepted, and REG_EXPAND_SZ comes back unexpanded. A value too long for
// out fails the query; one that exactly fills out has its last byte set to the terminator.
bool ReadKeyValue(HKEY root, const char* key, const char* name, char* out, int size) {
  HKEY handle;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0, length = DWORD(size);
  bool ok = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &length) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(handle);
  if (ok) out[length < DWORD(size) ? length : DWORD(size) - 1] = 0;
  return ok;
}

// Removes one queued message, if any, without dispatching it.
void PumpOneDiscarded() {
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

}  // namespace

void ExpandEnvironment(const char* text, char* out, int size) {
  // Returns the size needed with the terminator, or 0 on failure; n equal to size still fits.
  DWORD n = ExpandEnvironmentStringsA(text, out, DWORD(size));
  if (n == 0 || n > DWORD(size)) CopyText(out, text, size);  // too long: left as written
}

bool ProgramFilesFolder(char* out, int size) {
  return ReadKeyValue(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", out, size);
}

bool ReadSavedValue(const char* name, char* out, int size) {
  return ReadKeyValue(HKEY_CURRENT_USER, kSavePathKey, name, out, size);
}

// Creates the key when missing and writes the value with its terminator; failures are ignored.
void WriteSavedValue(const char* name, const char* data) {
  HKEY handle;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavePathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), DWORD(strlen(data) + 1));
  RegCloseKey(handle);
}

bool PickTempFolder(char* out, int size) {
  char base[kNarrowMax];
  // GetTempPathA gives the length without the terminator, or the size it needs when base is too
  // small, so n >= sizeof base means the path did not fit.
  DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n >= sizeof base) return false;
  if (!IsPathSeparator(*LastChar(base))) AppendText(base, "\\", sizeof base);
  // Tries the fixed prefix with 0, 1, 2 and so on; the first name that does not exist is taken,
  // and after 100000 taken names there is none.
  for (int i = 0; i < 100000; ++i) {
    FormatText(out, size, "%s%s%d", base, "ZubSFX", i);
    if (!Exists(out)) return true;  // Install creates it
  }
  return false;
}

// Every path is accepted here.
bool IsOwnTempFolder(const char*) { return true; }

// PickTempFolder creates nothing here, so there is nothing to release.
void ReleaseUnusedTempFolder() {}

void RemoveFolderTree(const char* path) {
  char from[kNarrowMax + 2];
  CopyText(from, path, kNarrowMax);
  // SHFileOperation reads a list of names ended by an empty one; from has two spare bytes, so this
  // extra zero always fits after a name of at most kNarrowMax - 1 characters.
  from[strlen(from) + 1] = 0;  // double-zero terminated
  SHFILEOPSTRUCTA op;
  memset(&op, 0, sizeof op);
  op.hwnd = nullptr;
  op.wFunc = FO_DELETE;
  op.pFrom = from;
  // No confirmation and no progress window; without FOF_ALLOWUNDO the files are deleted rather
  // than sent to the recycle bin, and the result is ignored.
  op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
  SHFileOperationA(&op);
}

int NtVersion() {
  // -1 means not yet asked; the answer is computed once per process.
  static int version = -1;
  if (version < 0) {
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    version = GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? int(info.dwMajorVersion) : 0;
  }
  return version;
}

// With no new name, the file is removed at restart; the result is ignored.
void DeleteAtRestart(const char* path) { MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

// The structure the 32-bit shell expects is 60 bytes long.
static_assert(sizeof(void*) != 4 || sizeof(SHELLEXECUTEINFOA) == 60);

void StartProgram(char* command, bool isPresetup) {
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS returns the process handle for the wait; NO_UI keeps the first attempt from
  // showing the shell's error boxes.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;
  // For "C:\My App\setup.exe" /s, file starts after the opening quote, the closing quote becomes a
  // space, that space becomes file's end, and lpParameters points at " /s".
  char* file = command[0] == '"' ? command + 1 : command;
  // File and parameters: a closing quote acts as the separating space; a
  // character followed by "/" starts the parameters at the slash, the file
  // left uncut.
  for (char* p = command; *p != 0;) {
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      // An unmatched quote ends the scan: no parameters, and file is everything after the opening
      // quote.
      if (close == nullptr) break;
      *close = ' ';
      p = close;
      continue;
    }
    if (*p == ' ') {
      *p = 0;
      info.lpParameters = p + 1;
      break;
    }
    char* next = CharNextDbcs(p);
    if (*next == '/') {
      info.lpParameters = next;
      break;
    }
    p = next;
  }
  // INF files are started with the shell's Install verb.
  if (HasExtension(file, "inf")) info.lpVerb = "Install";
  char fullFile[kNarrowMax];
  bool exists = Exists(file);
  // 0 on failure wraps to the largest DWORD, so only a full path that fits is used; otherwise the
  // name goes to the shell as written.
  if (exists && GetFullPathNameA(file, sizeof fullFile, fullFile, nullptr) - 1 < sizeof fullFile - 1)
    info.lpFile = fullFile;
  else
    info.lpFile = file;
  // A Presetup whose file is missing both with and without .exe is skipped silently: no start, no
  // wait, no pause.
  if (isPresetup && !exists) {
    char withExe[kNarrowMax];
    FormatText(withExe, sizeof withExe, "%s.exe", file);
    if (!Exists(withExe)) return;
  }
  if (!ShellExecuteExA(&info)) {
    // The retry lets the shell show its error UI and names the buffer as the loop left it, leading
    // quote included; a second failure returns without waiting or pausing.
    info.fMask &= ~ULONG(SEE_MASK_FLAG_NO_UI);
    info.lpFile = command;
    if (!ShellExecuteExA(&info)) return;
  }
  // Only temp-mode runs and Presetup wait for the program to end; the start window, if shown, is
  // hidden meanwhile and shown again afterwards.
  if ((sfx.tempMode || isPresetup) && info.hProcess != nullptr) {
    FrontEnd* fe = GetFrontEnd();
    bool hidden = false;
    if (fe != nullptr && sfx.windowOpen && fe->IsWindowVisible()) {
      fe->ShowWindow(false);
      hidden = true;
    }
    // Up to 2 s for the program to become idle, then a poll every 100 ms that discards one message
    // each round.
    WaitForInputIdle(info.hProcess, 2000);
    while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT) PumpOneDiscarded();
    if (hidden) fe->ShowWindow(true);
  }
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  // .exe files return at once; other kinds pause for 7000 ms on a temp-mode Setup, 200 ms on
  // Presetup and 1000 ms otherwise.
  if (HasExtension(file, "exe")) return;
  Sleep(sfx.tempMode && !isPresetup ? 7000 : isPresetup ? 200 : 1000);
}

// Both a space and a slash end an unquoted target here.
bool StartsShortcutArguments(char c) { return c == ' ' || c == '/'; }

const char* ShortcutExtension() { return ".lnk"; }

bool ShortcutFolder(char kind, char* out, int size) {
  // Any letter other than P, S or T gives the user's desktop folder.
  int id = kind == 'P' ? CSIDL_PROGRAMS : kind == 'S' ? CSIDL_STARTMENU : kind == 'T' ? CSIDL_STARTUP
                                                                                      : CSIDL_DESKTOPDIRECTORY;
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, id, &list) != S_OK || list == nullptr) return false;
  char path[MAX_PATH];
  bool ok = SHGetPathFromIDListA(list, path) != FALSE;
  IMalloc* shellMalloc = nullptr;
  // The item list is freed with the shell's allocator whether or not its path was found.
  if (SHGetMalloc(&shellMalloc) == S_OK && shellMalloc != nullptr) {
    shellMalloc->Free(list);
    shellMalloc->Release();
  }
  if (!ok || path[0] == 0) return false;
  CopyText(out, path, size);
  // A trailing backslash is added so a name can be appended directly.
  if (!IsPathSeparator(*LastChar(out))) AppendText(out, "\\", size);
  return true;
}

void WriteShortcut(const ShortcutSpec& spec) {
  // COM is set up and torn down around each shortcut.
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkA,
                       reinterpret_cast<void**>(&link)) == S_OK &&
      link != nullptr) {
    // The target is always set; the optional fields only when non-empty, leaving the link's
    // defaults otherwise.
    link->SetPath(spec.target);
    if (spec.description[0] != 0) link->SetDescription(spec.description);
    if (spec.icon[0] != 0) link->SetIconLocation(spec.icon, 0);
    if (spec.arguments[0] != 0) link->SetArguments(spec.arguments);
    if (spec.workFolder[0] != 0) link->SetWorkingDirectory(spec.workFolder);
    IPersistFile* file = nullptr;
    if (link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file)) == S_OK && file != nullptr) {
      WCHAR wide[MAX_PATH];
      // Save takes a wide name: the path is converted from the ANSI code page, and one that does
      // not fit in MAX_PATH wide characters is not saved.
      if (MultiByteToWideChar(CP_ACP, 0, spec.path, -1, wide, MAX_PATH) > 0) file->Save(wide, TRUE);
      file->Release();
    }
    link->Release();
  }
  OleUninitialize();
  // Tells the shell that the folder's contents changed, so open views show the new shortcut.
  if (spec.folder[0] != 0) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATH, spec.folder, nullptr);
}
