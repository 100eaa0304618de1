// Path and name utilities. The backslash is the separator; most operations also
// accept the slash. 8-bit strings are walked a character at a time, a
// double-byte character counting as one.
#pragma once

#include <cstdint>

#include "platform/base.h"

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
inline bool IsPathSeparator(char16 c) { return c == u'\\' || c == u'/'; }

// Where the name part begins: after the last separator; with none, after a
// leading "X:", else the start.
const char* NamePart(const char* path);
inline char* NamePart(char* path) { return const_cast<char*>(NamePart(static_cast<const char*>(path))); }
const char16* NamePart(const char16* path);
inline char16* NamePart(char16* path) {
  return const_cast<char16*>(NamePart(static_cast<const char16*>(path)));
}
// out = the characters before NamePart (the separator kept).
void DirPart(const char* path, char* out, int size);
// Cuts the name part and, except after a drive root, the separator before it.
void RemoveNamePart(char* path);
const char* LastChar(const char* s);
// The last dot inside the name part, or null.
const char* ExtensionPos(const char* path);
bool HasExtension(const char* path, const char* ext);
bool IsDrivePath(const char* path);
// "X:\" for a drive path, "\\server\share\" for a UNC path, else "".
void RootOfPath(const char* path, char* out, int size);
// Slashes become backslashes, in out (when given) or in place: a name typed by
// the user or read from the system in the program's form.
void SlashesToBackslashes(char* path, char* out, int size);
// The other way: a program name as the system writes it (on POSIX backslashes
// become slashes; on Windows a copy), for system calls and for what people read.
void ToSystemPath(const char* path, char* out, int size);
// Where the part of an archived name that cannot climb above the destination
// begins (no drive, root, UNC prefix or parent component); out gets a copy.
const char* SafeNamePart(const char* path, char* out, int size);
// The UTF-16 form; an exact ".." becomes empty too.
const char16* SafeNamePart(const char16* path, char16* out, int size);
// Non-empty, no character below 32, none of ?*<>|", no colon after the second
// character.
bool IsValidFileName(const char* name);
// Invalid characters (strict: ?*<>|" and controls; else ?*) and late colons to "_".
void SanitizeName(char* name, bool strict);
// The number after the last ";" (0 when none); with cut the names end there.
uint32_t SplitVersionSuffix(char* name, char16* wideName, bool cut);
// 0 when equal ignoring case.
int NamesEqual(const char* a, const char* b);
int NamesEqualN(const char* a, const char* b, int count);
