// Entry names as zubpak writes them: the three forms of the name field (narrow
// only, narrow plus the compact UTF-16 encoding, UTF-8) and the strict UTF-8
// handling that decides which form a path gets.
//
// The compact encoding spends two flag bits per operation: a unit with high byte
// 0, a unit with the name's common high byte, a whole unit, or a run taken from
// the narrow name's bytes at the same positions (copied, or with a constant added
// to the low byte and the common high byte put above it). The encoder picks the
// cheapest sequence of operations, so names whose narrow form already holds most
// characters cost little more than the narrow name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The compact UTF-16 encoding of `wide`: the bytes that follow the zero byte of
// the name field. `narrowOem` is the narrow part of the same field (only its
// bytes before a zero byte count); runs copy from it, so the result decodes to
// exactly `wide` only next to that narrow part. The common high byte is the most
// frequent high byte among the units >= 256 (the smallest on a tie, 0 when there
// are none).
std::vector<uint8_t> EncodeCompactName(const std::string& narrowOem, const std::u16string& wide);

enum class NameForm {
  Narrow,   // the narrow name alone; `wide` is ignored
  Compact,  // the narrow name, a zero byte, the compact encoding of `wide`
  Utf8,     // `wide` as UTF-8 without a zero byte; `narrowOem` is ignored
};

// The whole name field in the given form. The narrow name is cut at its first
// zero byte. The Compact and Utf8 forms need entry flag 0x0200 in the header.
std::vector<uint8_t> BuildNameField(NameForm form, const std::string& narrowOem,
                                    const std::u16string& wide);

// The name field for a relative path as zubpak create stores it (UTF-8, '/'
// between components). ASCII paths give the narrow form with '\' separators;
// any other path gives the CP437 narrow name ("?" for characters CP437 lacks)
// with the compact encoding of the UTF-16 name, both with '\' separators, and
// sets *unicode (entry flag 0x0200). False, with the outputs untouched, when
// `utf8` is not valid UTF-8 or holds a zero byte.
bool NameFieldForPath(const std::string& utf8, std::vector<uint8_t>* field, bool* unicode);

// Strict UTF-8 to UTF-16: overlong forms, surrogate code points, values above
// U+10FFFF and cut sequences make *ok false (the result then holds the units
// decoded before the fault). Zero bytes decode to zero units.
std::u16string Utf8ToU16(const std::string& utf8, bool* ok);
// UTF-16 to UTF-8. Paired surrogates give one four-byte sequence; a lone
// surrogate gives its three-byte form, which the core's UTF-8 decoder maps back
// to the same unit.
std::string U16ToUtf8(const std::u16string& wide);
