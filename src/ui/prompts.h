// The questions the extraction and the reader ask, with the answer rules shared
// by every front end; the front end only shows the dialogs.
#pragma once

#include <cstdint>

// kind 1: an encrypted entry; 2: encrypted headers. The password typed once is
// reused for every later question. True when out (128 bytes) is non-empty.
bool AskPassword(int kind, const char* name, char* out, int size);
// True when the user confirmed; name (modified in place) holds the volume to use.
bool AskNextVolume(char* name, int size);
// Stores "Y", "N", "R" (name changed) or "C" into *answer, or leaves it unchanged.
void AskReplace(char* answer, char* name, int nameSize, uint32_t newSize, uint32_t newDosTime);
