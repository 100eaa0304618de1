// Basic types and limits shared by every layer.
//
// Names travel in two forms: an 8-bit string in the ANSI code page and a UTF-16
// string. On Windows the 8-bit buffers hold 1,024 bytes; on Linux the ANSI code
// page is UTF-8, where one UTF-16 unit may need three bytes, so the 8-bit
// buffers hold 4,096 bytes and any name of up to 1,023 UTF-16 units still fits.
#pragma once

#include <cstddef>
#include <cstdint>

using char16 = char16_t;

#ifdef _WIN32
constexpr int kNarrowMax = 1024;   // 8-bit name buffers, terminator included
#else
constexpr int kNarrowMax = 4096;
#endif
constexpr int kWideMax = 1024;     // UTF-16 name buffers, terminator included

// Copies at most size - 1 bytes and always terminates (size > 0).
void CopyText(char* dst, const char* src, int size);
// Appends src to dst within size bytes; always terminates.
void AppendText(char* dst, const char* src, int size);
// Formats into dst (snprintf rules: always terminated, cut when too long).
int FormatText(char* dst, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Overwrites n bytes with zeros in a way the compiler cannot drop: passwords,
// keys and their intermediate values, once they are no longer needed.
void SecureWipe(void* p, size_t n);

// Fills a message template: each "%s" becomes arg (or nothing without one), "%%"
// becomes "%", and every other character, "%" included, stands as it is. Texts
// may come from outside the program, so they are never used as printf formats.
void FormatTemplate(char* dst, int size, const char* text, const char* arg);

int WideLength(const char16* s);
void CopyWide(char16* dst, const char16* src, int size);
void AppendWide(char16* dst, const char16* src, int size);
const char16* FindWide(const char16* s, char16 c);
const char16* FindLastWide(const char16* s, char16 c);
const char16* FindAnyWide(const char16* s, const char16* set);
uint32_t WideDecimal(const char16* s);
bool WideEqual(const char16* a, const char16* b);
