// The Linux stand-in for the registry: one text file,
// $XDG_CONFIG_HOME/zubpak-sfx/registry (XDG_CONFIG_HOME defaults to ~/.config),
// one value a line as "key\value=data". In the full name and in the data a
// backslash is written "\\", an equals sign "\=" and a line feed "\n"; when
// reading, a backslash before any other character stands for itself, so a line
// written by hand with single backslashes between the key's parts reads too.
// Names compare ignoring case, as the registry's do.
#pragma once

#include "platform/base.h"
#include "platform/containers.h"

// The file's path; false when neither XDG_CONFIG_HOME nor HOME is set.
bool RegistryFilePath(char* out, int size);
bool ReadRegistryValue(const char* key, const char* name, char* out, int size);
// Replaces the file (through a new file renamed over it); false on failure.
bool WriteRegistryValue(const char* key, const char* name, const char* data);

// One line's parts; false when the line has no unescaped "=".
bool ParseRegistryLine(const char* line, int length, char* name, int nameSize, char* data, int dataSize);
// Appends the escaped line for "key\name=data" with its line feed.
void FormatRegistryLine(const char* key, const char* name, const char* data, GrowArray<char>* out);
