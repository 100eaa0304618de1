// Windows code pages through the system's conversions.
#include <windows.h>
#undef OemToAnsi
#undef AnsiToOem

#include <cstring>

#include "platform/charset.h"

void BuildLeadByteTable() {
  // Entry c is 1 where c is a lead byte of the ANSI code page.
  for (int c = 0; c < 256; ++c) leadByteTable[c] = IsDBCSLeadByte(BYTE(c)) ? 1 : 0;
  CPINFO info;
  // Entry 256 is 1 when ANSI characters can take more than one byte; it is 0 when GetCPInfo fails.
  leadByteTable[256] = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1 ? 1 : 0;
}

bool ToNarrow(const char16* source, char* buffer, int size) {
  // size counts bytes including the terminator; a zero return from the system gives false.
  return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(source), -1, buffer, size,
                             nullptr, nullptr) != 0;
}

bool ToWide(const char* source, char16* buffer, int size) {
  return MultiByteToWideChar(CP_ACP, 0, source, -1, reinterpret_cast<LPWSTR>(buffer), size) != 0;
}

void OemToAnsi(const char* source, char* buffer, int size) {
  // At most size-1 bytes are kept, so longer text is cut. memmove allows overlapping arrays before
  // the conversion runs in place.
  int n = int(strnlen(source, size_t(size) - 1));
  if (source != buffer) memmove(buffer, source, size_t(n));
  buffer[n] = 0;
  OemToCharBuffA(buffer, buffer, DWORD(n));
}

void AnsiToOem(const char* source, char* buffer, int size) {
  int n = int(strnlen(source, size_t(size) - 1));
  if (source != buffer) memmove(buffer, source, size_t(n));
  buffer[n] = 0;
  CharToOemBuffA(buffer, buffer, DWORD(n));
}

uint8_t UpperOemChar(uint8_t c) {
  char s[2] = {char(c), 0};
  // The byte goes to ANSI, is uppercased there, and is converted back to OEM.
  OemToCharBuffA(s, s, 1);
  CharUpperBuffA(s, 1);
  CharToOemBuffA(s, s, 1);
  return uint8_t(s[0]);
}

uint8_t UpperAnsiChar(uint8_t c) {
  char s[2] = {char(c), 0};
  CharUpperBuffA(s, 1);
  return uint8_t(s[0]);
}

int CompareNames(const char* a, const char* b, int count) {
  int la = count < 0 ? -1 : int(strnlen(a, size_t(count)));
  int lb = count < 0 ? -1 : int(strnlen(b, size_t(count)));
  // CompareStringA returns 1, 2 or 3 for less, equal or greater, so subtracting 2 gives -1, 0 or
  // 1. A count of -1 compares up to the terminators.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, la, b, lb) - 2;
}
