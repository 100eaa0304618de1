// Prompt answers. The replace prompt answers at once when Yes-to-all or
// No-to-all was chosen before, and comes back after a cancelled rename.
#include "ui/prompts.h"

#include <cstring>

#include "fs/file_ops.h"
#include "platform/base.h"
#include "ui/front_end.h"
#include "ui/sfx_state.h"

namespace {

void Wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

bool AskPassword(int kind, const char* name, char* out, int size) {
  FrontEnd* fe = GetFrontEnd();
  if (sfx.password[0] == 0) {
    char typed[128] = {};
    bool ok = fe != nullptr && fe->PasswordDialog(name, typed, sizeof typed);
    if (!ok) {
      Wipe(typed, sizeof typed);
      if (size > 0) out[0] = 0;
      sfx.runState = Cancelled;
      return false;
    }
    CopyText(sfx.password, typed, sizeof sfx.password);
    Wipe(typed, sizeof typed);
  }
  CopyText(out, sfx.password, size);
  return out[0] != 0;
}

bool AskNextVolume(char* name, int size) {
  FrontEnd* fe = GetFrontEnd();
  return fe != nullptr && fe->NextVolumeDialog(name, size);
}

void AskReplace(char* answer, char* name, int nameSize, uint32_t newSize, uint32_t newDosTime) {
  FrontEnd* fe = GetFrontEnd();
  for (;;) {
    int result;
    if (sfx.overwriteAll) result = 1;
    else if (sfx.skipExisting) result = 2;
    else result = fe != nullptr ? fe->ReplaceDialog(name, newSize, newDosTime) : 5;
    switch (result) {
      case 1:
        *answer = 'Y';
        ClearAttributes(name, nullptr);
        return;
      case 2:
        *answer = 'N';
        return;
      case 3:
        sfx.overwriteAll = true;
        *answer = 'Y';
        ClearAttributes(name, nullptr);
        return;
      case 4:
        if (fe != nullptr && fe->RenameDialog(name, nameSize)) {
          *answer = 'R';
          return;
        }
        continue;
      case 5:
        sfx.runState = Cancelled;
        *answer = 'C';
        return;
      case 6:
        sfx.skipExisting = true;
        *answer = 'N';
        return;
      default:
        return;
    }
  }
}
