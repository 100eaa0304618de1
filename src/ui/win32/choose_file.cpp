// The file chooser: the given pattern, then "All files" (text 133).
#include "ui/win32/choose_file.h"

#include <commdlg.h>
#include <cderr.h>

#include <cstring>

#include "platform/base.h"
#include "ui/texts.h"
#include "ui/win32/dialog.h"

namespace {

constexpr int kNameSize = 1024;
constexpr DWORD kChooseFlags = 0x1080C;  // hide read-only, keep the folder, path must exist, no test file
static_assert(kChooseFlags == (OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE));

bool HasFolderPart(const char* name) { return strchr(name, '\\') != nullptr || strchr(name, '/') != nullptr; }

}  // namespace

bool ChooseFile(HWND owner, const char* title, char* name, const char* pattern) {
  // Description and filter pairs, the list ended by an empty entry.
  char filters[512];
  int n = 0;
  auto add = [&](const char* s) {
    int length = int(strlen(s));
    if (n + length + 2 >= int(sizeof filters)) return;
    memcpy(filters + n, s, size_t(length) + 1);
    n += length + 1;
  };
  if (pattern != nullptr && pattern[0] != 0) {
    add(pattern);
    add(pattern);
  }
  add(LoadText(kTextAllFiles));
  add("*");
  filters[n] = 0;
  char folder[MAX_PATH];
  bool here = !HasFolderPart(name) && GetCurrentDirectoryA(sizeof folder, folder) != 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    OPENFILENAMEA chooser = {};
    chooser.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // the size without the Windows 2000 fields
    chooser.hwndOwner = owner;
    chooser.hInstance = ModuleInstance();
    chooser.lpstrFilter = filters;
    chooser.lpstrFile = name;
    chooser.nMaxFile = kNameSize;
    chooser.lpstrTitle = title;
    chooser.lpstrInitialDir = here ? folder : nullptr;
    chooser.Flags = kChooseFlags;
    if (GetOpenFileNameA(&chooser)) return true;
    if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
    name[0] = 0;  // a name the dialog cannot start with: once more without it
  }
  return false;
}
