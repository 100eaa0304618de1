// Character conversions: the UTF-8 decoder of archived names (with exact-size
// buffers, so a read or write past either end shows under the sanitizers), the
// ANSI (UTF-8) and OEM (CP437) conversions, byte pairs, and double-byte walks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "test_util.h"

namespace {

std::vector<char16> Units(const char16* s) {
  std::vector<char16> v;
  for (; *s != 0; ++s) v.push_back(*s);
  return v;
}

// Utf8ToWide on a source and a destination of exactly the given sizes.
std::vector<char16> DecodeUtf8(const std::string& bytes, int size) {
  std::unique_ptr<char[]> source(new char[bytes.size() + 1]);
  memcpy(source.get(), bytes.c_str(), bytes.size() + 1);
  std::unique_ptr<char16[]> out(new char16[size_t(size)]);
  for (int i = 0; i < size; ++i) out[size_t(i)] = 0xAAAA;
  Utf8ToWide(source.get(), out.get(), size);
  return Units(out.get());
}

TEST(Utf8ToWide, DecodesAndStopsAtTheFirstBadByte) {
  const struct {
    const char* what;
    std::string bytes;
    int size;
    std::vector<char16> units;
  } kCases[] = {
      {"two-byte", "a\xC3\xA9" "b", 16, {0x61, 0xE9, 0x62}},
      {"three-byte", "\xE2\x82\xAC", 16, {0x20AC}},
      {"four-byte", "\xF0\x9F\x98\x80", 16, {0xD83D, 0xDE00}},
      {"largest", "\xF4\x8F\xBF\xBF", 16, {0xDBFF, 0xDFFF}},
      {"stray continuation", "a\x80" "b", 16, {0x61}},
      {"missing continuation", "\xC3(b", 16, {}},
      {"truncated at the end", "a\xE2\x82", 16, {0x61}},
      {"five-byte lead", "a\xF8\x88\x80\x80\x80", 16, {0x61}},
      {"0xFF", "a\xFF", 16, {0x61}},
      {"above U+10FFFF", "a\xF4\x90\x80\x80" "b", 16, {0x61}},
      {"overlong zero ends the name", "a\xC0\x80" "b", 16, {0x61}},
      {"overlong A is kept", "\xC1\x81", 16, {0x41}},
      {"encoded surrogate is kept", "\xED\xA0\x80", 16, {0xD800}},
      {"room for two", "abcd", 3, {0x61, 0x62}},
      {"pair needs two units", "a\xF0\x9F\x98\x80", 3, {0x61}},
      {"pair just fits", "a\xF0\x9F\x98\x80", 4, {0x61, 0xD83D, 0xDE00}},
      {"room for nothing", "abc", 1, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.units, DecodeUtf8(c.bytes, c.size)) << c.what;
}

TEST(AnsiConversions, RoundTripAndExactSizes) {
  const char16* wide = u"\u00E9\U0001F600x";  // é, an emoji (a surrogate pair), x
  const char* utf8 = "\xC3\xA9\xF0\x9F\x98\x80x";
  char narrow[8];
  EXPECT_TRUE(ToNarrow(wide, narrow, 8));  // 7 bytes and the terminator
  EXPECT_STREQ(utf8, narrow);
  EXPECT_FALSE(ToNarrow(wide, narrow, 7));

  char16 back[5];
  EXPECT_TRUE(ToWide(utf8, back, 5));  // 4 units and the terminator
  EXPECT_TRUE(WideEqual(wide, back));
  EXPECT_FALSE(ToWide(utf8, back, 4));

  EXPECT_TRUE(ToNarrow(u"", narrow, 1));
  EXPECT_STREQ("", narrow);
  EXPECT_TRUE(ToWide("", back, 1));
  EXPECT_EQ(0, back[0]);
}

TEST(AnsiConversions, BadInputBecomesReplacementCharacters) {
  char16 wide[8];
  ASSERT_TRUE(ToWide("a\xFF" "b", wide, 8));  // a stray byte does not end the name
  EXPECT_EQ((std::vector<char16>{0x61, 0xFFFD, 0x62}), Units(wide));
  char narrow[8];
  ASSERT_TRUE(ToNarrow(u"\xD800x", narrow, 8));  // a lone surrogate
  EXPECT_STREQ("\xEF\xBF\xBDx", narrow);
}

TEST(OemConversions, KnownCp437Characters) {
  const struct {
    const char* oem;
    const char* ansi;
  } kCases[] = {
      {"\x80", "\xC3\x87"},      // Ç
      {"\x82", "\xC3\xA9"},      // é
      {"\x9E", "\xE2\x82\xA7"},  // ₧
      {"\xB0", "\xE2\x96\x91"},  // ░
      {"\xE1", "\xC3\x9F"},      // ß
      {"\xEC", "\xE2\x88\x9E"},  // ∞
      {"\xFF", "\xC2\xA0"},      // no-break space
      {"Setup.exe", "Setup.exe"},
  };
  for (const auto& c : kCases) {
    char out[32];
    OemToAnsi(c.oem, out, sizeof out);
    EXPECT_STREQ(c.ansi, out) << c.oem;
    AnsiToOem(c.ansi, out, sizeof out);
    EXPECT_STREQ(c.oem, out) << c.oem;
  }
}

TEST(OemConversions, EveryHighByteRoundTrips) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    char oem[2] = {char(b), 0};
    char ansi[8], again[4];
    OemToAnsi(oem, ansi, sizeof ansi);
    AnsiToOem(ansi, again, sizeof again);
    EXPECT_EQ(uint8_t(b), uint8_t(again[0])) << b;
    EXPECT_EQ(0, again[1]) << b;
  }
}

TEST(OemConversions, UnmappableInPlaceAndCut) {
  char out[16];
  AnsiToOem("\xE2\x82\xAC\xF0\x9F\x98\x80!", out, sizeof out);  // €, an emoji: none in CP437
  EXPECT_STREQ("?" "?!", out);

  char buf[16] = "\x82t\x82";
  OemToAnsi(buf, buf, sizeof buf);  // the same buffer
  EXPECT_STREQ("\xC3\xA9t\xC3\xA9", buf);
  AnsiToOem(buf, buf, sizeof buf);
  EXPECT_STREQ("\x82t\x82", buf);

  char small[6];
  OemToAnsi("\x82\x82\x82", small, sizeof small);  // a third é would not fit whole
  EXPECT_STREQ("\xC3\xA9\xC3\xA9", small);
  char tiny[3];
  AnsiToOem("abcdef", tiny, sizeof tiny);
  EXPECT_STREQ("ab", tiny);
}

TEST(OemConversions, UpperOemChar) {
  const struct {
    uint8_t lower, upper;
  } kCases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {'_', '_'},
      {0x81, 0x9A},  // ü
      {0x82, 0x90},  // é
      {0x84, 0x8E},  // ä
      {0x86, 0x8F},  // å
      {0x87, 0x80},  // ç
      {0x91, 0x92},  // æ
      {0x94, 0x99},  // ö
      {0xA4, 0xA5},  // ñ
      {0x8E, 0x8E},  // Ä stays
      {0xE1, 0xE1},  // ß has no capital here
  };
  for (const auto& c : kCases) EXPECT_EQ(c.upper, UpperOemChar(c.lower)) << int(c.lower);
}

TEST(BytePairs, LowByteFirstAndStopAtTheTerminatorOrTheCount) {
  uint8_t bytes[10];
  memset(bytes, 0xEE, sizeof bytes);
  WideToBytes(u"A\u20AC", bytes, 5);
  const uint8_t kExpect[] = {0x41, 0x00, 0xAC, 0x20, 0x00, 0x00, 0xEE};
  EXPECT_EQ(0, memcmp(kExpect, bytes, sizeof kExpect));
  memset(bytes, 0xEE, sizeof bytes);
  WideToBytes(u"ABC", bytes, 2);  // the count ends it before the terminator
  EXPECT_EQ(0x42, bytes[2]);
  EXPECT_EQ(0xEE, bytes[4]);

  char16 wide[4] = {0x1111, 0x1111, 0x1111, 0x1111};
  const uint8_t kPairs[] = {0xAC, 0x20, 0x00, 0x00, 0x41, 0x00};
  BytesToWide(kPairs, wide, 4);
  EXPECT_EQ(0x20AC, wide[0]);
  EXPECT_EQ(0, wide[1]);
  EXPECT_EQ(0x1111, wide[2]);  // nothing after the zero unit
  const uint8_t kNoEnd[] = {0x41, 0x00, 0x42, 0x00, 0x43, 0x00};
  BytesToWide(kNoEnd, wide, 2);
  EXPECT_EQ(0x42, wide[1]);
  EXPECT_EQ(0x1111, wide[2]);
}

TEST(DoubleByteWalks, WithoutLeadBytesEveryByteIsACharacter) {
  const char* s = "\x81\\";
  EXPECT_EQ(s + 1, CharNextDbcs(s));
  EXPECT_EQ(s + 1, FindLastCharDbcs(s, '\\'));
}

TEST(DoubleByteWalks, TrailBytesAreNeverFound) {
  test::ScopedLeadBytes dbcs;
  const char* s = "a\\\x81\x5C" "b";  // the character 0x81 0x5C has a backslash as trail byte
  EXPECT_EQ(s + 4, CharNextDbcs(s + 2));
  EXPECT_EQ(s + 1, FindLastCharDbcs(s, '\\'));
  EXPECT_EQ(s + 1, FindCharDbcs(s, '\\'));
  EXPECT_EQ(nullptr, FindCharDbcs("\x81\x5C", '\\'));
  const char* lastLead = "ab\x81";  // a lead byte just before the terminator moves one byte
  EXPECT_EQ(lastLead + 3, CharNextDbcs(lastLead + 2));
  EXPECT_EQ(0, *CharNextDbcs(lastLead + 2));
}

}  // namespace
