// Entry names: the name field of an entry header holds a narrow name (OEM code
// page), a narrow name with a compact UTF-16 encoding after a zero byte, or UTF-8.
#pragma once

#include <cstdint>

#include "platform/base.h"

// Decodes the compact UTF-16 form. field: the whole name field (narrow part, the
// zero byte, the encoded bytes), fieldSize its length; encoded points just after
// the zero byte and holds count bytes. Bytes the operations read past the field
// count as zero. The output (capacity units) is always terminated; false when
// the name did not fit and was cut.
bool DecodeCompactName(const uint8_t* field, int fieldSize, const uint8_t* encoded, int count,
                       char16* out, int capacity);

// Splits a name field into the two names. narrow gets at most narrowSize - 1
// bytes (OEM; at most kNarrowMax - 1); wide is empty when the field carries no
// Unicode name. size is what was taken of the field; nameLength (default: size)
// is its length in the header: a field cut short holds a zero byte after what
// was taken, and bytes not taken read as zero. Returns false when either name
// could not be kept whole (the field was longer than what was taken, or a name
// longer than its buffer): such a name must not be used as it stands.
bool DecodeNameField(const uint8_t* field, int size, bool unicode, char* narrow, int narrowSize,
                     char16* wide, int wideSize, int nameLength = -1);

// Every slash and backslash becomes a backslash (double-byte aware for 8-bit).
void NormaliseSeparators(char* narrow);
void NormaliseSeparators(char16* wide);
