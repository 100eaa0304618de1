// "REPLACEFILEDLG": whether to replace a file that already exists, showing both
// files' sizes and modification times.
#pragma once

#include <cstdint>

#include "ui/win32/dialog.h"

class ReplaceDialog : public Dialog {
 public:
  // 1 Yes, 2 No, 3 Yes to all, 4 Rename, 5 Cancel (also the close command),
  // 6 No to all; 0 when the dialog ended otherwise.
  int Ask(HWND owner, const char* name, uint32_t newSize, uint32_t newDosTime);

 private:
  void OnInit() override;
  bool OnCommand(int id) override;

  const char* name_ = "";
  uint32_t newSize_ = 0;
  uint32_t newDosTime_ = 0;  // DOS date in the high 16 bits, time in the low
};

// size grouped by threes with the user's thousands separator, no decimals.
void FormatNumber(uint64_t value, char* out, int size);
