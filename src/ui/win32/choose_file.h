// The system's file-open dialog, as the next-volume prompt uses it.
#pragma once

#include <windows.h>

// Lets the user pick a file. name (1024 bytes) holds the starting name and
// receives the choice; pattern, when given, is offered first as a filter.
// True when a file was chosen.
bool ChooseFile(HWND owner, const char* title, char* name, const char* pattern);
