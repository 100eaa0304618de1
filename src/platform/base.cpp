// Bounded string helpers. Every copy keeps its terminator inside the buffer,
// so an over-long name is cut, never written past its buffer.
#include "platform/base.h"
#include "platform/name_template.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void SecureWipe(void* p, size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

void CopyText(char* dst, const char* src, int size) {
  // A size of zero or less writes nothing, not even a terminator; otherwise src is cut to size - 1
  // bytes, so size 4 and "abcdef" give "abc".
  if (size <= 0) return;
  int i = 0;
  for (; i < size - 1 && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
}

void AppendText(char* dst, const char* src, int size) {
  // strnlen stops at size, so a dst without a terminator inside its buffer is not read past; then
  // nothing is appended.
  int n = int(strnlen(dst, size_t(size)));
  if (n >= size) return;
  CopyText(dst + n, src, size - n);
}

int FormatText(char* dst, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Returns the length the whole text would need, which may exceed size - 1 when the output was
  // cut, or a negative value on an encoding error.
  int n = vsnprintf(dst, size_t(size), format, args);
  va_end(args);
  return n;
}

namespace {

bool systemNames = false;

void FillTemplate(char* dst, int size, const char* text, const char* arg, bool systemName) {
  if (size <= 0) return;
  int n = 0;
  auto put = [&](char c) {
    // Characters past size - 1 are dropped, so dst[n] at the end is always inside the buffer.
    if (n < size - 1) dst[n++] = c;
  };
#ifdef _WIN32
  systemName = false;  // the program's separator is the system's
#endif
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A null arg counts as empty; with systemName each backslash of arg becomes '/'.
      for (const char* a = arg != nullptr ? arg : ""; *a != 0; ++a) put(systemName && *a == '\\' ? '/' : *a);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      // A lone '%', such as in "%d" or one at the end, is copied as it is.
      put(*p);
    }
  }
  dst[n] = 0;
}

}  // namespace

void FormatTemplate(char* dst, int size, const char* text, const char* arg) {
  FillTemplate(dst, size, text, arg, false);
}

void FormatNameTemplate(char* dst, int size, const char* text, const char* name) {
  FillTemplate(dst, size, text, name, systemNames);
}

void SetSystemNames(bool on) { systemNames = on; }

int WideLength(const char16* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

void CopyWide(char16* dst, const char16* src, int size) {
  if (size <= 0) return;
  int i = 0;
  for (; i < size - 1 && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
}

void AppendWide(char16* dst, const char16* src, int size) {
  int n = WideLength(dst);
  if (n >= size) return;
  CopyWide(dst + n, src, size - n);
}

const char16* FindWide(const char16* s, char16 c) {
  for (; *s != 0; ++s)
    if (*s == c) return s;
  return nullptr;
}

const char16* FindLastWide(const char16* s, char16 c) {
  const char16* found = nullptr;
  for (; *s != 0; ++s)
    if (*s == c) found = s;
  return found;
}

const char16* FindAnyWide(const char16* s, const char16* set) {
  for (; *s != 0; ++s)
    if (FindWide(set, *s) != nullptr) return s;
  return nullptr;
}

uint32_t WideDecimal(const char16* s) {
  uint32_t v = 0;
  // Reads leading digits only: "12a" gives 12, an empty or non-digit start gives 0; values past 32
  // bits wrap.
  for (; *s >= u'0' && *s <= u'9'; ++s) v = v * 10 + uint32_t(*s - u'0');
  return v;
}

bool WideEqual(const char16* a, const char16* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}
