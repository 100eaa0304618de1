// Name-field decoding. The compact UTF-16 form spends two bits of a flag byte per
// unit: a byte with high byte 0, a byte with the name's common high byte, a whole
// unit, or a run copied (or shifted by a constant) from the narrow name's bytes at
// the same positions.
#include "archive/names.h"

#include <cstring>

#include "fs/paths.h"
#include "platform/charset.h"

bool DecodeCompactName(const uint8_t* field, int fieldSize, const uint8_t* encoded, int count,
                       char16* out, int capacity) {
  auto at = [&](int i) -> uint32_t { return i < count ? encoded[i] : 0; };
  auto fieldAt = [&](int j) -> uint32_t { return j < fieldSize ? field[j] : 0; };
  uint32_t high = at(0);
  int i = 1, j = 0;
  uint32_t flags = 0;
  int flagBits = 0;
  while (i < count && j < capacity) {
    if (flagBits == 0) {
      flags = at(i++);
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        out[j++] = char16(at(i++));
        break;
      case 1:
        out[j++] = char16(high << 8 | at(i++));
        break;
      case 2:
        out[j++] = char16(at(i) | at(i + 1) << 8);
        i += 2;
        break;
      default: {
        uint32_t length = at(i++);
        if (length & 0x80) {
          uint32_t correction = at(i++);
          for (length = (length & 0x7F) + 2; length > 0 && j < capacity; --length, ++j)
            out[j] = char16(high << 8 | ((fieldAt(j) + correction) & 0xFF));
        } else {
          for (length += 2; length > 0 && j < capacity; --length, ++j) out[j] = char16(fieldAt(j));
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  // Reaching the capacity means one unit more than fits was decoded.
  bool whole = j < capacity;
  if (!whole) j = capacity - 1;
  out[j] = 0;
  return whole;
}

bool DecodeNameField(const uint8_t* field, int size, bool unicode, char* narrow, int narrowSize,
                     char16* wide, int wideSize, int nameLength) {
  if (nameLength < 0) nameLength = size;
  if (narrowSize > kNarrowMax) narrowSize = kNarrowMax;
  bool whole = nameLength <= size;  // a field longer than what was taken is cut
  int narrowLength = int(strnlen(reinterpret_cast<const char*>(field), size_t(size)));
  int keep = narrowLength < narrowSize - 1 ? narrowLength : narrowSize - 1;
  wide[0] = 0;
  if (unicode && narrowLength == nameLength) {
    // No zero byte: the field is UTF-8. It is decoded into room for every unit
    // it can hold, so that a name too long for the buffer is seen as such.
    char* text = new char[size_t(size) + 1];
    memcpy(text, field, size_t(size));
    text[size] = 0;
    char16* all = new char16[size_t(size) + 1];
    Utf8ToWide(text, all, size + 1);
    delete[] text;
    int units = WideLength(all);
    if (units >= wideSize) whole = false;
    CopyWide(wide, all, wideSize);
    delete[] all;
    char ansi[kNarrowMax];
    if (!ToNarrow(wide, ansi, sizeof ansi)) ansi[0] = 0;
    AnsiToOem(ansi, narrow, narrowSize);
    return whole;
  }
  if (keep < narrowLength) whole = false;
  memcpy(narrow, field, size_t(keep));
  narrow[keep] = 0;
  if (unicode) {
    // Bytes of the field that were not taken would read as zero, and a zero
    // ends the name, so decoding the bytes taken gives the same name.
    int count = size - narrowLength - 1;
    if (count > 0 && !DecodeCompactName(field, size, field + narrowLength + 1, count, wide, wideSize))
      whole = false;
    if (count <= 0) wide[0] = 0;
  }
  return whole;
}

void NormaliseSeparators(char* narrow) { SlashesToBackslashes(narrow, nullptr, 0); }

void NormaliseSeparators(char16* wide) {
  for (char16* p = wide; *p != 0; ++p)
    if (*p == u'/') *p = u'\\';
}
