// Linux code pages: ANSI is UTF-8, OEM is CP437; neither has double-byte lead
// bytes, so the lead-byte table stays empty.
#include <cstring>

#include "platform/charset.h"

namespace {

// Unicode of the CP437 bytes 0x80..0xFF.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0
};

// Reverse lookup into kCp437High: ASCII passes unchanged, and any other code point is found by a
// linear scan of the 128 entries, giving the first match's index plus 0x80. A code point the table
// lacks becomes '?'.
uint8_t UnicodeToCp437(uint32_t cp) {
  if (cp < 0x80) return uint8_t(cp);
  for (int i = 0; i < 128; ++i)
    if (kCp437High[i] == cp) return uint8_t(0x80 + i);
  return '?';
}

// Case pairs of CP437 letters above 0x7F (lower, upper).
const uint8_t kCp437Case[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                 {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};

}  // namespace

// Clears the whole table, including any entries past the 256 byte values.
void BuildLeadByteTable() { memset(leadByteTable, 0, sizeof leadByteTable); }

// The narrow form here is UTF-8, so WideToUtf8's result is returned as it is.
bool ToNarrow(const char16* source, char* buffer, int size) {
  return WideToUtf8(source, buffer, size);
}

bool ToWide(const char* source, char16* buffer, int size) {
  // Strict: every byte must belong to a valid sequence, and everything must fit.
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  int j = 0;
  for (;;) {
    uint32_t b = *s++, cp;
    int more;
    // The lead byte sets the expected length. For example, 0xE2 matches 1110xxxx, keeps 0x02 and
    // expects two continuation bytes. A byte that starts no sequence becomes U+FFFD on its own.
    if (b < 0x80) cp = b, more = 0;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, more = 1;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, more = 2;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, more = 3;
    else cp = 0xFFFD, more = 0;
    // Each continuation byte adds six bits. E2 82 AC gives (0x02<<6 | 0x02)<<6 | 0x2C = 0x20AC.
    for (int k = 0; k < more; ++k) {
      // A byte that is not 10xxxxxx is left unconsumed, so it is decoded next as a new start. A
      // string ending mid-sequence therefore still reaches its terminating zero.
      if ((*s & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (*s++ & 0x3F);
    }
    // Room is checked before anything is written. When a character does not fit, the buffer
    // becomes an empty string and the call returns false.
    int units = cp > 0xFFFF ? 2 : 1;
    if (j + units > size) {
      if (size > 0) buffer[0] = 0;
      return false;
    }
    // Four-byte leads up to 0xF7 reach past U+10FFFF (F7 BF BF BF gives 0x1FFFFF), and such values
    // become one U+FFFD.
    if (cp > 0x10FFFF) cp = 0xFFFD, units = 1;
    if (units == 1) {
      buffer[j++] = char16(cp);
    } else {
      // Surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and
      // 0xDC00+0x200 = 0xDE00.
      buffer[j++] = char16(0xD800 + ((cp - 0x10000) >> 10));
      buffer[j++] = char16(0xDC00 + (cp & 0x3FF));
    }
    // The terminating zero is stored and counts against size.
    if (cp == 0) return true;
  }
}

// Each CP437 byte is mapped to a BMP code point and encoded to UTF-8 alone. The local staging
// buffer lets source and buffer be the same array.
void OemToAnsi(const char* source, char* buffer, int size) {
  char out[kNarrowMax];
  int j = 0;
  for (const uint8_t* s = reinterpret_cast<const uint8_t*>(source); *s != 0; ++s) {
    uint32_t cp = *s < 0x80 ? *s : kCp437High[*s - 0x80];
    char16 w[2] = {char16(cp), 0};
    char u[4];
    WideToUtf8(w, u, sizeof u);
    int n = int(strlen(u));
    // A character that does not fit whole, leaving room for the zero, ends the output, so no
    // sequence is cut. With size 4, "abé" stops after "ab" because 2+2 >= 4.
    if (j + n >= int(sizeof out) || j + n >= size) break;
    memcpy(out + j, u, size_t(n));
    j += n;
  }
  out[j] = 0;
  CopyText(buffer, out, size);
}

void AnsiToOem(const char* source, char* buffer, int size) {
  char16 wide[kNarrowMax];
  Utf8ToWide(source, wide, kNarrowMax);
  int j = 0;
  for (const char16* w = wide; *w != 0 && j < size - 1; ++w) {
    uint32_t cp = *w;
    // A surrogate pair becomes 0x10000, which the table lacks, so the pair gives one '?'.
    if (cp >= 0xD800 && cp <= 0xDBFF && w[1] != 0) ++w, cp = 0x10000;  // nothing above BMP in CP437
    buffer[j++] = char(UnicodeToCp437(cp));
  }
  // With size 0, nothing is written.
  if (size > 0) buffer[j] = 0;
}

uint8_t UpperOemChar(uint8_t c) {
  // ASCII letters shift by 32, CP437 letters above 0x7F go through kCp437Case, and every other
  // byte is returned unchanged.
  if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
  for (const auto& pair : kCp437Case)
    if (pair[0] == c) return pair[1];
  return c;
}

// Only ASCII letters change; bytes of UTF-8 sequences pass unchanged.
uint8_t UpperAnsiChar(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// Compares byte by byte after ASCII uppercasing. A negative count runs to the terminator. "abc"
// against "ABD" gives 0 with count 2 and -1 with count 3.
int CompareNames(const char* a, const char* b, int count) {
  for (int i = 0; count < 0 || i < count; ++i) {
    uint8_t x = UpperAnsiChar(uint8_t(a[i])), y = UpperAnsiChar(uint8_t(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}
