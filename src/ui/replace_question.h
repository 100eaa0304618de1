// The replace question on a terminal: the keys of the dialog's buttons and the
// size and date lines it shows for both files, formatted as the dialog does
// (grouped digits and "bytes", "modified on" with the date and the time
// without seconds).
#pragma once

#include <cstdint>

#include "fs/file_stamp.h"

// The dialog's result for a key: y Yes 1, n No 2, a Yes to all 3, r Rename 4,
// c Cancel 5, l No to all 6 (the buttons' underlined letters, either case);
// 0 for any other key.
int ReplaceChoiceFor(char key);
// The line shown under the buttons.
constexpr const char* kReplaceChoices = "[Y]es, [N]o, Yes to [A]ll, No to A[l]l, [R]ename, [C]ancel? ";

// "1,234 bytes" (sizes up to the full 64 bits are shown as they are).
void FormatSizeLine(char* out, int size, uint64_t bytes);
// "modified on 2026-12-13 05:16"; empty when the stamp is not set.
void FormatStampLine(char* out, int size, const FileStamp& stamp);
