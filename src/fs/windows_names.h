// Archived names that Windows would take for something other than a file in
// the destination, made plain file names before the Windows module creates
// them. On Linux these names are ordinary, so only the Windows build applies
// this; it is portable so that it can be tested everywhere.
#pragma once

#include "platform/base.h"

// In place, on a relative name already cut by SafeNamePart; size is the
// buffer's, terminator included. Per component (between "\" or "/"):
// - a colon becomes "_" (it would name a stream of another file), as
//   SanitizeName does;
// - trailing dots and spaces are dropped, as Windows drops them; a component
//   made only of dots and spaces (other than "." and "..", which SafeNamePart
//   has dealt with) becomes "_", so ".. " cannot turn into the parent folder;
// - a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$; any
//   case, with or without an extension) gets a leading "_", so its data goes
//   to a file instead of a device.
// A name that no longer fits is cut at the buffer's end.
void MakeWindowsSafeName(char* name, int size);
void MakeWindowsSafeName(char16* name, int size);
