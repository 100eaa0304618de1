// The replace prompt. Sizes are shown unsigned and, for the existing file, with
// all 64 bits: the low 32 bits written as a signed number would show files of
// 2 GiB and more with a wrong or negative size.
#include "ui/win32/replace_dialog.h"

#include <shellapi.h>

#include "platform/base.h"
#include "ui/texts.h"
#include "ui/win32/resource_ids.h"

namespace {

constexpr int kPartSize = 50;  // date or time text

// "modified on DATE TIME" in the user's default formats, no seconds.
void ShowTime(HWND control, const SYSTEMTIME& time) {
  // text has room for the label, the date and the time with their spaces.
  char date[kPartSize], clock[kPartSize], text[3 * kPartSize];
  // A part that cannot be formatted is shown empty rather than left unset.
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, kPartSize) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, kPartSize) == 0) clock[0] = 0;
  FormatText(text, sizeof text, "%s %s %s", LoadText(kTextModifiedOn), date, clock);
  SetWindowTextA(control, text);
}

void ShowSize(HWND control, uint64_t size) {
  char number[40], text[80];
  FormatNumber(size, number, sizeof number);
  FormatText(text, sizeof text, "%s %s", number, LoadText(kTextBytes));
  SetWindowTextA(control, text);
}

}  // namespace

void FormatNumber(uint64_t value, char* out, int size) {
  // Read on the first call only; a failed or empty setting gives ',', and only its first character
  // is used.
  static char separator[2] = {0, 0};  // the user's setting, read once
  if (separator[0] == 0) {
    char setting[8];
    separator[0] = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, setting, sizeof setting) > 0 &&
                           setting[0] != 0
                       ? setting[0]
                       : ',';
  }
  // A 64-bit value has at most 20 decimal digits, so 24 bytes suffice.
  char digits[24];
  int n = 0;
  // The loop runs at least once, so 0 gives "0"; digits come out lowest first and are reversed
  // below. Example: 1234567 gives "7654321", then "1234567", then "1,234,567" with a comma
  // separator.
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char decimal[24];
  for (int i = 0; i < n; ++i) decimal[i] = digits[n - 1 - i];
  decimal[n] = 0;
  NUMBERFMTA format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 1;
  // When the formatting fails, for instance because out is too small, the plain digits are copied
  // instead.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, decimal, &format, out, size) == 0) CopyText(out, decimal, size);
}

int ReplaceDialog::Ask(HWND owner, const char* name, uint32_t newSize, uint32_t newDosTime) {
  name_ = name;
  newSize_ = newSize;
  newDosTime_ = newDosTime;
  return int(Run(owner, "REPLACEFILEDLG"));
}

void ReplaceDialog::OnInit() {
  char shown[1024];
  CopyText(shown, name_, sizeof shown);
  for (char* p = shown; *p != 0; ++p) {
    // A lead byte and its trail byte are skipped together, so a trail byte equal to '/' is not
    // turned into '\'.
    if (IsDBCSLeadByte(BYTE(*p)) && p[1] != 0) ++p;
    else if (*p == '/') *p = '\\';
  }
  SetDlgItemTextA(window_, IDC_REPLACE_NAME, shown);
  SHFILEINFOA info = {};
  HICON icon = nullptr;
  // The same icon is shown for both files and is destroyed once, in OnCommand.
  if (SHGetFileInfoA(name_, 0, &info, sizeof info, SHGFI_ICON) != 0) icon = info.hIcon;
  SendDlgItemMessageA(window_, IDC_REPLACE_OLD_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name_, &found);
  if (search == INVALID_HANDLE_VALUE) return;  // name and icon only
  FindClose(search);
  FILETIME local;
  SYSTEMTIME time;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &time))
    ShowTime(Control(IDC_REPLACE_OLD_DATE), time);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The high and low halves make the full 64-bit size.
  if (!folder) ShowSize(Control(IDC_REPLACE_OLD_SIZE), (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
  SendDlgItemMessageA(window_, IDC_REPLACE_NEW_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  FILETIME stamp;
  // The DOS stamp already holds local time, so no local conversion is made, unlike for the
  // existing file.
  if (DosDateTimeToFileTime(WORD(newDosTime_ >> 16), WORD(newDosTime_), &stamp) &&
      FileTimeToSystemTime(&stamp, &time))
    ShowTime(Control(IDC_REPLACE_NEW_DATE), time);
  // No new size is shown when the existing entry is a folder and the new size is 0.
  if (!(folder && newSize_ == 0)) ShowSize(Control(IDC_REPLACE_NEW_SIZE), newSize_);
}

bool ReplaceDialog::OnCommand(int id) {
  int result;
  switch (id) {
    case IDC_REPLACE_YES: result = 1; break;
    case IDC_REPLACE_NO: result = 2; break;
    case IDC_REPLACE_YES_ALL: result = 3; break;
    case IDC_REPLACE_RENAME: result = 4; break;
    case IDC_REPLACE_CANCEL:
    case IDCANCEL: result = 5; break;
    case IDC_REPLACE_NO_ALL: result = 6; break;
    default: return false;
  }
  // The icon is read back from the control and destroyed before the dialog ends, whichever button
  // ended it.
  HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(window_, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0));
  if (icon != nullptr) DestroyIcon(icon);
  End(result);
  return true;
}
