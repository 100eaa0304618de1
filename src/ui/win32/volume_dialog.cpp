// The next-volume prompt.
#include "ui/win32/volume_dialog.h"

#include <cstring>

#include "platform/base.h"
#include "ui/texts.h"
#include "ui/win32/choose_file.h"
#include "ui/win32/resource_ids.h"

namespace {

constexpr int kNameSize = 1024;

}  // namespace

bool VolumeDialog::Ask(HWND owner, char* name, int size) {
  name_ = name;
  size_ = size;
  return Run(owner, "ASKNEXTVOL") != 0;
}

void VolumeDialog::OnInit() { SetDlgItemTextA(window_, IDC_VOLUME_NAME, name_); }

bool VolumeDialog::OnCommand(int id) {
  switch (id) {
    case IDOK:
      GetDlgItemTextA(window_, IDC_VOLUME_NAME, name_, size_ < kNameSize ? size_ : kNameSize);
      End(1);
      return true;
    case IDCANCEL:
      End(0);
      return true;
    case IDC_VOLUME_BROWSE:
      Browse();
      return true;
  }
  return false;
}

// The chooser starts from the name being asked for and offers its name part
// as the filter; what it gives goes into the name box.
void VolumeDialog::Browse() {
  char chosen[kNameSize];
  GetDlgItemTextA(window_, IDC_VOLUME_NAME, chosen, sizeof chosen);
  char pattern[kNameSize];
  const char* part = chosen;
  for (const char* p = chosen; *p != 0; ++p)
    if (*p == '\\' || *p == '/') part = p + 1;
  CopyText(pattern, part, sizeof pattern);
  if (ChooseFile(window_, LoadText(kTextNextVolume), chosen, pattern))
    SetDlgItemTextA(window_, IDC_VOLUME_NAME, chosen);
}
