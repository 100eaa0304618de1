// The one place where the POSIX backends turn a program name (backslash as the
// separator, 8-bit UTF-8 and UTF-16 forms) into a system path.
#pragma once

#include "platform/base.h"

// The UTF-16 name wins when it is present and non-empty. False when the name does
// not fit.
bool PosixPath(const char* name, const char16* wideName, char* out, int size);
