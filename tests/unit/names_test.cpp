// Entry names: the three forms of the name field, the compact UTF-16 decoding
// with its bounds, the length limits, and the separator normalisation, first on
// hand-built fields (in buffers of their exact size, so any read past the field
// shows under AddressSanitizer) and then through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/names.h"
#include "platform/charset.h"
#include "platform/error.h"
#include "test_util.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"
#include "zubpak/format/memory_archive.h"
#include "zubpak/format/name_encoding.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Field(const std::string& narrowAndZero, const Bytes& encoded = {}) {
  Bytes f(narrowAndZero.begin(), narrowAndZero.end());
  f.insert(f.end(), encoded.begin(), encoded.end());
  return f;
}

struct Names {
  std::string narrow;
  std::u16string wide;
  bool whole;  // both names kept whole
};

Names DecodeField(const Bytes& field, bool unicode) {
  Bytes exact(field);  // heap bytes of the field's own size
  char narrow[kNarrowMax];
  char16 wide[kWideMax];
  bool whole = DecodeNameField(exact.data(), int(exact.size()), unicode, narrow, sizeof narrow, wide, kWideMax);
  return {narrow, wide, whole};
}

std::u16string Units(std::initializer_list<char16> units) { return std::u16string(units); }

// ---------------------------------------------------------------------------

TEST(EntryNameField, TheThreeForms) {
  const struct {
    const char* label;
    Bytes field;
    bool unicode;
    std::string narrow;
    std::u16string wide;
  } kCases[] = {
      {"narrow only", Field("abc"), false, "abc", u""},
      {"narrow only ends at a zero byte", Field(std::string("ab\0cd", 5)), false, "ab", u""},
      // h = 04; flag byte 1C: operations 0, 1, 3; the run copies bytes 2 and 3.
      {"compact: byte, high byte, copied run",
       Field(std::string("abcd\0", 5), {0x04, 0x1C, 0x61, 0xA9, 0x00}), true, "abcd",
       Units({0x0061, 0x04A9, 0x0063, 0x0064})},
      // L = 81: a run of 3 with c = 10 added to the narrow bytes, under h.
      {"compact: shifted run", Field(std::string("abc\0", 4), {0x04, 0xC0, 0x81, 0x10}), true, "abc",
       Units({0x0471, 0x0472, 0x0473})},
      {"compact: whole unit", Field(std::string("a\0", 2), {0x00, 0x80, 0x34, 0x12}), true, "a",
       Units({0x1234})},
      {"compact: a fifth operation loads the next flag byte",
       Field(std::string("a\0", 2), {0x00, 0x00, 'v', 'w', 'x', 'y', 0x00, 'z'}), true, "a", u"vwxyz"},
      {"compact: a plain run of L + 2", Field(std::string("abcdef\0", 7), {0x00, 0xC0, 0x02}), true,
       "abcdef", u"abcd"},
      {"compact: nothing after the zero byte", Field(std::string("abc\0", 4)), true, "abc", u""},
      {"UTF-8: no zero byte", Field("caf\xC3\xA9"), true, "caf\x82", u"caf\u00E9"},
      {"UTF-8: a bad sequence ends the name", Field("ab\xFF" "cd"), true, "ab", u"ab"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Names n = DecodeField(c.field, c.unicode);
    EXPECT_EQ(c.narrow, n.narrow);
    EXPECT_EQ(c.wide, n.wide);
  }
}

// The operations read one or two bytes beyond their index without looking at
// the count; those bytes, and narrow-name bytes beyond the field, count as 0.
TEST(EntryNameField, CompactReadsPastTheFieldCountAsZero) {
  std::u16string longRun = Units({0x0462, 0x0401, 0x0405, 0x04C1, 0x0400, 0x0402});
  longRun.append(129 - longRun.size(), char16(0x0401));
  const struct {
    const char* label;
    Bytes encoded;  // after "a", 0
    std::u16string units;
  } kCases[] = {
      {"whole unit missing its high byte", {0x00, 0x80, 0x34}, Units({0x0034})},
      {"high-byte unit missing its byte", {0x04, 0x40}, Units({0x0400})},
      {"run missing its length", {0x04, 0xC0}, Units({0x0061, 0x0000})},
      {"shifted run missing its constant", {0x04, 0xC0, 0x80}, Units({0x0461, 0x0400})},
      // 129 units from a 6-byte field: "a", 0, 04, C0, FF, 01, then zeros; each plus 1.
      {"shifted run longer than the field", {0x04, 0xC0, 0xFF, 0x01}, longRun},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes field = Field(std::string("a\0", 2), c.encoded);
    Bytes exact(field);
    std::vector<char16> out(kWideMax + 1, char16(0xFFFF));
    DecodeCompactName(exact.data(), int(exact.size()), exact.data() + 2, int(exact.size()) - 2, out.data(),
                      kWideMax);
    const size_t k = c.units.size();
    EXPECT_EQ(c.units, std::u16string(out.data(), k));
    EXPECT_EQ(0, out[k]);            // the terminator
    EXPECT_EQ(0xFFFF, out[k + 1]);   // nothing written after it
  }
}

TEST(EntryNameField, LengthLimits) {
  // The 8-bit limit is the platform's (4,095 bytes on Linux, 1,023 on
  // Windows); the UTF-16 one is 1,023 units everywhere. A name cut to its
  // buffer is reported as such, never passed on as if whole.
  const size_t narrowRoom = size_t(kNarrowMax) - 1;
  // Eight runs of 129 copied narrow bytes: 1032 units.
  Bytes runs = {0x00, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F};
  Names compact = DecodeField(Field(std::string(1100, 'x') + std::string(1, '\0'), runs), true);
  EXPECT_EQ(std::string(std::min<size_t>(1100, narrowRoom), 'x'), compact.narrow);
  EXPECT_EQ(std::u16string(1023, u'x'), compact.wide);
  EXPECT_FALSE(compact.whole);

  std::string accents;
  for (int i = 0; i < 1100; ++i) accents += "\xC3\xA9";
  Names utf8 = DecodeField(Field(accents), true);
  EXPECT_EQ(std::u16string(1023, u'\u00E9'), utf8.wide);
  EXPECT_EQ(std::string(1023, '\x82'), utf8.narrow);
  EXPECT_FALSE(utf8.whole);

  Names narrow = DecodeField(Field(std::string(2000, 'n')), false);
  EXPECT_EQ(std::string(std::min<size_t>(2000, narrowRoom), 'n'), narrow.narrow);
  EXPECT_EQ(2000 <= narrowRoom, narrow.whole);

  // Exactly at the limits: whole.
  Names fullNarrow = DecodeField(Field(std::string(narrowRoom, 'n')), false);
  EXPECT_EQ(narrowRoom, fullNarrow.narrow.size());
  EXPECT_TRUE(fullNarrow.whole);
  Names fullNarrowCut = DecodeField(Field(std::string(narrowRoom + 1, 'n')), false);
  EXPECT_EQ(narrowRoom, fullNarrowCut.narrow.size());
  EXPECT_FALSE(fullNarrowCut.whole);
  std::string full8;
  for (int i = 0; i < 1023; ++i) full8 += "\xC3\xA9";
  Names fullUtf8 = DecodeField(Field(full8), true);
  EXPECT_EQ(1023u, fullUtf8.wide.size());
  EXPECT_TRUE(fullUtf8.whole);
  // Seven runs of 129 copied bytes and one of 114: 1017 units, then a run of
  // 6 (1023 units, whole) or 7 (1024, one too many).
  for (int last : {6, 7}) {
    SCOPED_TRACE(last);
    Bytes e = {0x00, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0x7F, 0x7F, 0x7F, 0x70, 0xC0, uint8_t(last - 2)};
    Names n = DecodeField(Field(std::string(1100, 'y') + std::string(1, '\0'), e), true);
    EXPECT_EQ(size_t(1017 + last > 1023 ? 1023 : 1017 + last), n.wide.size());
    EXPECT_EQ(1100 <= narrowRoom && last == 6, n.whole);
  }

  // A small output keeps its last unit for the terminator.
  Bytes abcd = Field(std::string("abcd\0", 5), {0x04, 0x1C, 0x61, 0xA9, 0x00});
  char16 out[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  DecodeCompactName(abcd.data(), int(abcd.size()), abcd.data() + 5, 5, out, 3);
  EXPECT_EQ(Units({0x0061, 0x04A9, 0x0000, 0xFFFF}), std::u16string(out, 4));
}

TEST(EntryNameField, SeparatorsBecomeBackslashes) {
  char narrow[] = "dir/sub\\file/x";
  NormaliseSeparators(narrow);
  EXPECT_STREQ("dir\\sub\\file\\x", narrow);
  char16 wide[] = u"dir/sub\\f\u00E9/x";
  NormaliseSeparators(wide);
  EXPECT_EQ(u"dir\\sub\\f\u00E9\\x", std::u16string(wide));

  // In a double-byte code page the byte after a lead byte belongs to it.
  test::ScopedLeadBytes dbcs;
  char mixed[] = "\x81/x/y";
  NormaliseSeparators(mixed);
  EXPECT_STREQ("\x81/x\\y", mixed);
  char endsInLead[] = "a/\x81";
  NormaliseSeparators(endsInLead);
  EXPECT_STREQ("a\\\x81", endsInLead);
}

// ---------------------------------------------------------------------------
// Through the reader

class EntryNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSfxState();
    runStatus.runState = Running;
    ResetErrors();
  }
  void TearDown() override { ResetErrors(); }

  // Reads the first block after the main block of an archive holding `header`.
  void ReadOne(ArchiveReader& r, const EntryHeaderSpec& header) {
    Bytes bytes = BuildArchive({}, {{header, {}}});
    ASSERT_TRUE(test::WriteFile(dir_.Sys("n.zub"), std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(r.OpenArchive(dir_.Path("n.zub").c_str(), nullptr));
    ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
  }

  test::TempDir dir_;
};

EntryHeaderSpec Named(const Bytes& field, bool unicode, uint8_t kind = 0x74) {
  EntryHeaderSpec h;
  h.kind = kind;
  h.nameField = field;
  h.unicodeName = unicode;
  return h;
}

TEST_F(EntryNamesTest, ReaderDecodesNormalisesAndDropsEmptyUnicodeNames) {
  const struct {
    const char* label;
    EntryHeaderSpec header;
    std::string narrow;
    std::u16string wide;
    bool unicodeFlag;
  } kCases[] = {
      {"narrow", Named(Field("dir/sub\\file.txt"), false), "dir\\sub\\file.txt", u"", false},
      {"compact", Named(BuildNameField(NameForm::Compact, "dir/sub\\f\x82", u"dir/sub\\f\u00E9"), true),
       "dir\\sub\\f\x82", u"dir\\sub\\f\u00E9", true},
      {"UTF-8", Named(BuildNameField(NameForm::Utf8, "", u"dir/\u00E9"), true), "dir\\\x82", u"dir\\\u00E9",
       true},
      {"compact decoding to nothing", Named(Field(std::string("abc\0", 4), {0x00}), true), "abc", u"", false},
      {"service blocks have no Unicode name",
       Named(Field(std::string("STM\0", 4), {0x00, 0x00, 'x'}), true, 0x7A), "STM", u"", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ArchiveReader r;
    ReadOne(r, c.header);
    const EntryBlock& e = c.header.kind == 0x7A ? r.service : r.entry;
    EXPECT_FALSE(r.brokenHeader);
    EXPECT_EQ(c.narrow, e.name);
    EXPECT_EQ(c.wide, std::u16string(e.wideName));
    EXPECT_EQ(c.unicodeFlag, (e.flags & 0x0200) != 0);
  }
}

TEST_F(EntryNamesTest, NameFieldLongerThan4095BytesIsSeenAsHavingAZeroByte) {
  // Only 4095 bytes are taken: the taken text is shorter than the name length,
  // so the field is not UTF-8; the encoded bytes lie beyond what was taken.
  ArchiveReader r;
  ReadOne(r, Named(Bytes(5000, 0x82), true));
  // The narrow part as far as its buffer holds it, and marked as cut.
  EXPECT_EQ(std::min<size_t>(4095, kNarrowMax - 1), strlen(r.entry.name));
  EXPECT_TRUE(r.entry.nameCut);
  EXPECT_EQ('\x82', r.entry.name[0]);
  EXPECT_EQ(0, r.entry.wideName[0]);
  EXPECT_EQ(0, r.entry.flags & 0x0200);
}

}  // namespace
