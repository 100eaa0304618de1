// Character conversions between the ANSI code page (the 8-bit form of names),
// the OEM code page (8-bit names as archives store them), UTF-16 and UTF-8, and
// walks over 8-bit strings that step over double-byte characters whole.
//
// On Linux the ANSI code page is UTF-8 and the OEM code page is CP437, neither
// with double-byte lead bytes.
#pragma once

#include <cstdint>

#include "platform/base.h"

// Lead-byte flags of the ANSI code page; entry 256 is set when it has characters
// of more than one byte. Built at process start and again by the run driver.
extern uint8_t leadByteTable[257];
void BuildLeadByteTable();

// UTF-16 to ANSI; false when the buffer is too small or the conversion fails.
bool ToNarrow(const char16* source, char* buffer, int size);
// ANSI to UTF-16; false when the buffer is too small or the conversion fails.
bool ToWide(const char* source, char16* buffer, int size);
// OEM to ANSI and back; the result is cut to fit size; in-place calls are allowed.
void OemToAnsi(const char* source, char* buffer, int size);
void AnsiToOem(const char* source, char* buffer, int size);
uint8_t UpperOemChar(uint8_t c);
// Upper case of one ANSI byte.
uint8_t UpperAnsiChar(uint8_t c);
// Compares ignoring case: 0 when equal; count < 0 means the whole strings.
int CompareNames(const char* a, const char* b, int count = -1);

// UTF-8 to UTF-16 into at most size units with the terminator; invalid input
// ends the output early. Overlong forms are not rejected.
void Utf8ToWide(const char* source, char16* buffer, int size);
// UTF-16 to UTF-8 (for zubpak and the POSIX backend); false when it does not fit.
bool WideToUtf8(const char16* source, char* buffer, int size);
void WideToBytes(const char16* source, uint8_t* buffer, int count);
void BytesToWide(const uint8_t* source, char16* buffer, int count);

const char* CharNextDbcs(const char* p);
inline char* CharNextDbcs(char* p) { return const_cast<char*>(CharNextDbcs(static_cast<const char*>(p))); }
const char* FindCharDbcs(const char* s, char c);
const char* FindLastCharDbcs(const char* s, char c);
inline char* FindCharDbcs(char* s, char c) {
  return const_cast<char*>(FindCharDbcs(static_cast<const char*>(s), c));
}
inline char* FindLastCharDbcs(char* s, char c) {
  return const_cast<char*>(FindLastCharDbcs(static_cast<const char*>(s), c));
}
