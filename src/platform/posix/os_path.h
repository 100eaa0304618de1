// The one place where the POSIX backends turn a program name (backslash as the
// separator, 8-bit UTF-8 and UTF-16 forms) into a system path.
#pragma once

#include <time.h>

#include <cstdint>

#include "platform/base.h"

// The UTF-16 name wins when it is present and non-empty. False when the name does
// not fit.
bool PosixPath(const char* name, const char16* wideName, char* out, int size);

// A FILETIME value (100 ns units since 1601) as the system's time.
timespec FileTimeToTimespec(uint64_t fileTime);
