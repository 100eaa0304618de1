// Libraries come from the system folder only. An installer is often started
// from a Downloads folder that holds whatever else was downloaded; a DLL there
// named like a system library must never be loaded into the installer.
#pragma once

#include <windows.h>

// Called first at the process entry, before the C runtime and any static
// initialiser: limits the search for every library loaded from then on to the
// system folder, and routes the module's delay-loaded libraries through
// LoadSystemLibrary.
void RestrictLibrarySearch();

// Loads the system library NAME (a bare file name such as "riched20.dll") from
// the system folder only; null when it is not there.
HMODULE LoadSystemLibrary(const char* name);

// The address of FUNCTION in a loaded library, or null (library or function missing).
template <typename Function>
Function LibraryFunction(HMODULE library, const char* function) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, function)));
}
