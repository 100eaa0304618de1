// Name fields from the writer, read back with the core's decoders: exact bytes
// for small hand-encoded names, round trips over many scripts and over random
// names, and the forms zubpak create picks for paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/names.h"
#include "platform/charset.h"
#include "zubpak/format/name_encoding.h"

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    snprintf(b, sizeof b, s.empty() ? "%02X" : " %02X", v);
    s += b;
  }
  return s;
}

std::string Cp437Of(const std::u16string& wide) {
  const std::string utf8 = U16ToUtf8(wide);
  std::vector<char> oem(utf8.size() + 1);
  AnsiToOem(utf8.c_str(), oem.data(), int(oem.size()));
  return oem.data();
}

struct Decoded {
  std::string narrow;
  std::u16string wide;
};

Decoded DecodeField(const std::vector<uint8_t>& field, bool unicode) {
  std::vector<char> narrow(kNarrowMax);
  char16 wide[kWideMax];
  DecodeNameField(field.data(), int(field.size()), unicode, narrow.data(), int(narrow.size()), wide,
                  kWideMax);
  return {narrow.data(), wide};
}

}  // namespace

// The first two rows are the worked examples of the format; the others are
// small enough to encode by hand.
TEST(NameEncoding, CompactBytesAreTheCheapest) {
  const struct {
    const char* label;
    std::string narrow;
    std::u16string wide;
    const char* encoded;
  } kCases[] = {
      {"ops 0, 1 and a copy run", "abcd", u"a\u04A9cd", "04 1C 61 A9 00"},
      {"corrected run", "abc", u"\u0471\u0472\u0473", "04 C0 81 10"},
      {"ASCII copied whole", "readme.txt", u"readme.txt", "00 C0 08"},
      {"copy run then one Latin-1 unit", "caf\x82", u"café", "00 C0 01 E9"},
      {"common high byte under question marks", "???", u"Жук", "04 54 16 43 3A"},
      {"fifth operation opens a second flag byte", "?????", u"абвгд", "04 55 30 31 32 33 40 34"},
      {"repeated letter is a corrected run", "?????", u"ЖЖЖЖЖ", "04 C0 83 D7"},
      {"single-byte code page narrow", "\xE0\xE1\xE2\xE3", u"абвг", "04 C0 82 50"},
      {"high-byte tie takes the smaller", "??", u"\u0416\u4E2D", "04 60 16 2D 4E"},
      {"longest run is 129 units", std::string(130, 'a'), std::u16string(130, u'a'), "00 30 61 7F"},
      {"one shift from unrelated bytes is a corrected run", "xyz", u"abc", "00 C0 81 E9"},
      {"nothing matches the narrow name", "xyz", u"abd", "00 00 61 62 64"},
      {"empty name", "", u"", "00"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.encoded, Hex(EncodeCompactName(c.narrow, c.wide))) << c.label;
  }
}

TEST(NameEncoding, CompactRoundTripsThroughTheReader) {
  std::u16string longCyrillic, longAscii, longMixed;
  for (int i = 0; i < 300; ++i) longCyrillic += char16_t(0x0410 + i % 64);
  for (int i = 0; i < 400; ++i) longAscii += char16_t('a' + i % 26);
  for (int i = 0; i < 600; ++i) longMixed += char16_t(i % 3 == 0 ? 0x4E00 + i : i % 3 == 1 ? 0x0400 + i % 256 : 'x');
  const struct {
    const char* label;
    const char* narrow;  // nullptr: the CP437 form of the wide name
    std::u16string wide;
    size_t encodedSize;  // 0: not checked
  } kCases[] = {
      {"ASCII", nullptr, u"Program Files\\readme.txt", 3},
      {"Latin-1", nullptr, u"Größenänderung – résumé.txt", 0},
      {"Cyrillic", nullptr, u"Документы\\отчёт за 2024 год.docx", 0},
      {"Greek and Cyrillic", nullptr, u"Ελληνικά и русский", 0},
      {"CJK", nullptr, u"日本語のファイル名.txt", 0},
      {"many high bytes", nullptr, u"Ж中Ωא한ё…ü", 0},
      {"surrogate pairs", nullptr, u"photo 😀🎉.jpg", 0},
      // 300 units with the common high byte: 1 + 75 flag bytes + 300.
      {"300 Cyrillic units", nullptr, longCyrillic, 376},
      // Runs of 129, 129, 129 and 13: 1 + 1 flag byte + 4 length bytes.
      {"400 ASCII units", nullptr, longAscii, 6},
      {"600 units, three high bytes", nullptr, longMixed, 0},
      {"narrow name shorter than the wide", "ab", u"abcdef", 0},
      {"narrow name longer than the wide", "abcdefgh", u"abc", 0},
      // The shift that fits the first units would also fit the zero byte after
      // the narrow name, but not the encoded bytes beyond it.
      {"corrected run ends with the narrow name", "\x01\x01", u"\u0402\u0402\u0401\u0401\u0401", 0},
      {"single-byte code page narrow", "\xCF\xF0\xE8\xE2\xE5\xF2 m\xE8\xF0", u"Привет mир", 0},
      {"empty wide name", "x", u"", 1},
  };
  for (const auto& c : kCases) {
    const std::string narrow = c.narrow ? c.narrow : Cp437Of(c.wide);
    const std::vector<uint8_t> field = BuildNameField(NameForm::Compact, narrow, c.wide);
    ASSERT_GT(field.size(), narrow.size()) << c.label;
    if (c.encodedSize != 0) {
      EXPECT_EQ(c.encodedSize, field.size() - narrow.size() - 1) << c.label;
    }
    const Decoded d = DecodeField(field, true);
    EXPECT_EQ(narrow, d.narrow) << c.label;
    EXPECT_EQ(c.wide, d.wide) << c.label;
  }
}

// Random names over a few high bytes, with narrow names that partly hold the
// low bytes, the low bytes shifted, or nothing useful: every mix of operations
// and flag-byte boundaries.
TEST(NameEncoding, RandomNamesRoundTrip) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % range;
  };
  const uint8_t kHighs[] = {0x00, 0x00, 0x04, 0x04, 0x4E, 0x30, 0xD8, 0xFF};
  for (int round = 0; round < 500; ++round) {
    std::u16string wide;
    const uint32_t length = next(300);
    const uint8_t shift = uint8_t(next(256));
    for (uint32_t i = 0; i < length; ++i) {
      // Stretches of one high byte make runs possible.
      const uint8_t high = kHighs[(i / (1 + next(8)) + round) % 8];
      const char16_t unit = char16_t(high << 8 | (next(4) == 0 ? 0x20 + next(8) : next(256)));
      wide += unit == 0 ? u'\x01' : unit;  // a zero unit would end the decoded name
    }
    std::string narrow;
    const uint32_t narrowLength = next(length + 6);
    for (uint32_t i = 0; i < narrowLength; ++i) {
      const uint8_t low = i < wide.size() ? uint8_t(wide[i]) : 'z';
      uint8_t b;
      switch (next(4)) {
        case 0: b = low; break;
        case 1: b = uint8_t(low - shift); break;
        case 2: b = uint8_t(next(256)); break;
        default: b = '?'; break;
      }
      narrow += char(b == 0 ? '?' : b);
    }
    const std::vector<uint8_t> encoded = EncodeCompactName(narrow, wide);
    std::vector<uint8_t> field(narrow.begin(), narrow.end());
    field.push_back(0);
    field.insert(field.end(), encoded.begin(), encoded.end());
    char16 out[kWideMax];
    DecodeCompactName(field.data(), int(field.size()), encoded.data(), int(encoded.size()), out, kWideMax);
    ASSERT_EQ(wide, std::u16string(out)) << "round " << round;
    ASSERT_LE(encoded.size(), 1 + (wide.size() + 3) / 4 + 2 * wide.size()) << "round " << round;
  }
}

TEST(NameEncoding, FieldFormsDecode) {
  const struct {
    const char* label;
    NameForm form;
    bool unicode;  // entry flag 0x0200
    std::string narrow;
    std::u16string wide;
    const char* expectNarrow;
    std::u16string expectWide;
  } kCases[] = {
      {"narrow", NameForm::Narrow, false, "abc", u"ignored", "abc", u""},
      {"narrow cut at a zero byte", NameForm::Narrow, false, std::string("ab\0cd", 5), u"", "ab", u""},
      {"UTF-8", NameForm::Utf8, true, "ignored", u"Ünïcode\\😀", "\x9An\x8B" "code\\?", u"Ünïcode\\😀"},
      {"compact", NameForm::Compact, true, "\x9An\x8B" "code", u"Ünïcode", "\x9An\x8B" "code", u"Ünïcode"},
  };
  for (const auto& c : kCases) {
    const std::vector<uint8_t> field = BuildNameField(c.form, c.narrow, c.wide);
    const Decoded d = DecodeField(field, c.unicode);
    EXPECT_EQ(c.expectNarrow, d.narrow) << c.label;
    EXPECT_EQ(c.expectWide, d.wide) << c.label;
  }
}

TEST(NameEncoding, PathsGetTheirForm) {
  const struct {
    std::string utf8;
    bool valid;
    bool unicode;
    const char* narrow;
    std::u16string wide;
  } kCases[] = {
      {"dir/sub/file.txt", true, false, "dir\\sub\\file.txt", u""},
      {"a b/.hidden", true, false, "a b\\.hidden", u""},
      {"café/Ünïcode.txt", true, true, "caf\x82\\\x9An\x8B" "code.txt", u"café\\Ünïcode.txt"},
      {"Привет/мир.txt", true, true, "??????\\???.txt", u"Привет\\мир.txt"},
      {"日本/😀.txt", true, true, "??\\?.txt", u"日本\\😀.txt"},
      {"\x80", false, false, "", u""},
      {"\xFF", false, false, "", u""},
      {"a\xC0\xAF", false, false, "", u""},          // overlong slash
      {"\xE0\x80\xAF", false, false, "", u""},       // overlong slash, three bytes
      {"\xF0\x82\x82\xAC", false, false, "", u""},   // overlong euro sign, four bytes
      {"\xED\xA0\x80", false, false, "", u""},       // a surrogate code point
      {"\xF4\x90\x80\x80", false, false, "", u""},   // above U+10FFFF
      {"ab\xE2\x82", false, false, "", u""},         // cut sequence
      {"\xE2\x82" "a", false, false, "", u""},       // cut sequence before ASCII
      {std::string("a\0b", 3), false, false, "", u""},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> field = {0xEE};
    bool unicode = !c.unicode;
    ASSERT_EQ(c.valid, NameFieldForPath(c.utf8, &field, &unicode)) << c.utf8;
    if (!c.valid) {
      EXPECT_EQ(std::vector<uint8_t>{0xEE}, field) << c.utf8;
      continue;
    }
    EXPECT_EQ(c.unicode, unicode) << c.utf8;
    const Decoded d = DecodeField(field, unicode);
    EXPECT_EQ(c.narrow, d.narrow) << c.utf8;
    EXPECT_EQ(c.wide, d.wide) << c.utf8;
    if (!unicode) {
      EXPECT_EQ(strlen(c.narrow), field.size()) << c.utf8;  // no zero byte, no encoding
    }
  }
}
