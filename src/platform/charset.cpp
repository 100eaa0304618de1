// The platform-independent conversions: UTF-8 to UTF-16 and back, byte pairs,
// and the double-byte-aware walks.
#include "platform/charset.h"

uint8_t leadByteTable[257];

// Entries 0 to 255 flag lead bytes; entry 256 switches the double-byte walks on.
void Utf8ToWide(const char* source, char16* buffer, int size) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  int room = size - 1;
  int j = 0;
  while (*s != 0) {
    uint32_t b = *s++, cp;
    int more;
    // The lead byte gives the payload bits and how many continuation bytes follow; a stray
    // continuation byte or a byte of 0xF8 or above ends the conversion, keeping what came before.
    if (b < 0x80) cp = b, more = 0;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, more = 1;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, more = 2;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, more = 3;
    else break;
    bool bad = false;
    for (int k = 0; k < more; ++k) {
      if ((*s & 0xC0) != 0x80) {  // also stops at the terminator
        bad = true;
        break;
      }
      cp = (cp << 6) | (*s++ & 0x3F);
    }
    if (bad) break;
    // room counts the units left before the terminator; a character that does not fit ends the
    // output at the last whole one.
    if (--room < 0) break;
    if (cp <= 0xFFFF) {
      buffer[j++] = char16(cp);
      continue;
    }
    // Above U+FFFF two units are needed: U+1F600 gives 0xF600, so 0xD800 + 0x3D = 0xD83D and
    // 0xDC00 + 0x200 = 0xDE00.
    if (--room < 0 || cp > 0x10FFFF) break;
    buffer[j++] = char16(0xD800 + ((cp - 0x10000) >> 10));
    buffer[j++] = char16(0xDC00 + (cp & 0x3FF));
  }
  if (size > 0) buffer[j] = 0;
}

bool WideToUtf8(const char16* source, char* buffer, int size) {
  int j = 0;
  for (const char16* s = source;; ++s) {
    uint32_t cp = *s;
    // A high surrogate followed by a low one is one code point (0xD83D 0xDE00 back to U+1F600);
    // any other surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
      ++s;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    uint8_t out[4];
    int n;
    if (cp < 0x80) out[0] = uint8_t(cp), n = 1;
    else if (cp < 0x800) out[0] = uint8_t(0xC0 | (cp >> 6)), out[1] = uint8_t(0x80 | (cp & 0x3F)), n = 2;
    else if (cp < 0x10000)
      out[0] = uint8_t(0xE0 | (cp >> 12)), out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F)),
      out[2] = uint8_t(0x80 | (cp & 0x3F)), n = 3;
    else
      out[0] = uint8_t(0xF0 | (cp >> 18)), out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F)),
      out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F)), out[3] = uint8_t(0x80 | (cp & 0x3F)), n = 4;
    // The terminator passes through the loop as a one-byte character, so this check counts it; on
    // overflow the buffer is emptied and false returned.
    if (j + n > size) {
      if (size > 0) buffer[0] = 0;
      return false;
    }
    for (int k = 0; k < n; ++k) buffer[j++] = char(out[k]);
    if (cp == 0) return true;
  }
}

void WideToBytes(const char16* source, uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    buffer[2 * i] = uint8_t(source[i]);
    buffer[2 * i + 1] = uint8_t(source[i] >> 8);
    if (source[i] == 0) break;
  }
}

void BytesToWide(const uint8_t* source, char16* buffer, int count) {
  for (int i = 0; i < count; ++i) {
    buffer[i] = char16(source[2 * i] | (source[2 * i + 1] << 8));
    if (buffer[i] == 0) break;
  }
}

const char* CharNextDbcs(const char* p) {
  // The p[1] check keeps a lead byte at the end from stepping over the terminator.
  if (leadByteTable[256] != 0 && leadByteTable[uint8_t(*p)] != 0 && p[1] != 0) return p + 2;
  return p + 1;
}

const char* FindCharDbcs(const char* s, char c) {
  for (; *s != 0; s = CharNextDbcs(s))
    if (*s == c) return s;
  return nullptr;
}

const char* FindLastCharDbcs(const char* s, char c) {
  const char* found = nullptr;
  for (; *s != 0; s = CharNextDbcs(s))
    if (*s == c) found = s;
  return found;
}
