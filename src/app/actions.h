// Actions around the extraction: the temporary folder and the remembered
// destination.
#pragma once

// Removes the temporary folder of temporary mode (unless it must be kept).
void DeleteTempFolder();
// Remembers the destination when the script asked for it.
void SaveDestination(const char* destination);
