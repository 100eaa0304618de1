// GrowArray's growth rule, TextList with its UTF-16 twins, and the bounded
// string helpers every buffer relies on.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base.h"
#include "platform/containers.h"

namespace {

// The expected capacities follow the rule in the test name. A new capacity is the old one plus a
// quarter of it plus 32, unless the request is larger, in which case exactly the request is
// allocated. From empty that gives 0 + 0 + 32 = 32.
TEST(GrowArray, CapacityGrowsByAQuarterPlus32) {
  GrowArray<uint8_t> a;
  EXPECT_EQ(nullptr, a.Data());
  EXPECT_EQ(0, a.Capacity());
  // Grow raises the size by its argument as well as making room, so one Grow(1) from empty leaves
  // one element and takes the first step of 32.
  a.Grow(1);
  EXPECT_EQ(1, a.Size());
  EXPECT_EQ(32, a.Capacity());
  for (int i = 1; i < 32; ++i) a.Append(uint8_t(i));
  EXPECT_EQ(32, a.Capacity());
  a.Append(32);  // the 33rd element
  EXPECT_EQ(72, a.Capacity());  // 32 + 8 + 32
  // The size goes from 33 to 33 + 39 = 72, which fills the capacity exactly without enlarging it.
  a.Grow(72 - 33);
  EXPECT_EQ(72, a.Capacity());
  // Only an append to a full buffer starts the next growth step.
  a.Append(0);
  EXPECT_EQ(122, a.Capacity());  // 72 + 18 + 32

  GrowArray<uint8_t> big;
  big.Grow(100);  // more than the rule gives: exactly what is needed
  EXPECT_EQ(100, big.Capacity());
  EXPECT_EQ(100, big.Size());
}

// 5000 appends cross many growth steps. Every value is checked afterwards, so a step that lost old
// elements when moving to new storage would show here.
TEST(GrowArray, ElementsSurviveEveryEnlargement) {
  GrowArray<int32_t> a;
  for (int i = 0; i < 5000; ++i) a.Append(i * 7);
  ASSERT_EQ(5000, a.Size());
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(i * 7, a[i]);
  const int32_t more[] = {-1, -2, -3};
  a.Append(more, 3);
  // A zero count appends nothing, so the size stays at 5003.
  a.Append(more, 0);
  ASSERT_EQ(5003, a.Size());
  EXPECT_EQ(-3, a[5002]);
}

TEST(GrowArray, SetSize) {
  // Constructing with a count gives that size and exactly that capacity, with no rounding by the
  // growth rule.
  GrowArray<char16> a(50);
  EXPECT_EQ(50, a.Size());
  EXPECT_EQ(50, a.Capacity());
  char16* storage = a.Data();
  a.SetSize(10);  // smaller: storage and capacity stay
  EXPECT_EQ(10, a.Size());
  EXPECT_EQ(50, a.Capacity());
  EXPECT_EQ(storage, a.Data());
  a.SetSize(45);  // within the capacity
  EXPECT_EQ(45, a.Size());
  EXPECT_EQ(50, a.Capacity());
  a.SetSize(60);  // beyond it: the growth rule, 50 + 12 + 32
  EXPECT_EQ(60, a.Size());
  EXPECT_EQ(94, a.Capacity());
  // 500 is more than the rule's 94 + 23 + 32 = 149, so the exact request is allocated.
  a.SetSize(500);
  EXPECT_EQ(500, a.Capacity());
}

TEST(GrowArray, CopyFromAndClear) {
  GrowArray<uint32_t> source;
  for (uint32_t i = 0; i < 40; ++i) source.Append(i * i);
  GrowArray<uint32_t> copy;
  copy.Append(99);
  // CopyFrom replaces the element 99 rather than appending after it, and gives the copy its own
  // storage. The later write to source[3] shows this.
  copy.CopyFrom(source);
  ASSERT_EQ(40, copy.Size());
  EXPECT_NE(source.Data(), copy.Data());
  EXPECT_EQ(0, memcmp(source.Data(), copy.Data(), 40 * sizeof(uint32_t)));
  source[3] = 0;
  // The copy keeps 3 * 3 = 9 after the source was changed.
  EXPECT_EQ(9u, copy[3]);

  GrowArray<uint32_t> empty;
  // Copying an empty array leaves the size at zero. Clear is what releases the storage, returning
  // capacity and data to their state before any use.
  copy.CopyFrom(empty);
  EXPECT_EQ(0, copy.Size());
  copy.Clear();
  EXPECT_EQ(0, copy.Capacity());
  EXPECT_EQ(nullptr, copy.Data());
}

// Converts UTF-16 to std::string by casting each unit to char, which only suits ASCII test text. A
// null pointer gives an empty string.
std::string Narrow(const char16* w) {
  std::string s;
  for (; w != nullptr && *w != 0; ++w) s.push_back(char(*w));
  return s;
}

TEST(TextList, StringsComeBackInOrderWithTheirTwins) {
  TextList list;
  // Add returns the byte offset of the new string in the list's storage. Each entry takes its
  // length plus a terminator, and twins are not counted: "one" at 0, "two" at 4, "three" at 8,
  // "four" at 14, "" at 19.
  EXPECT_EQ(0, list.Add("one", u"uno"));
  EXPECT_EQ(4, list.Add("two"));
  EXPECT_EQ(8, list.Add("three", u"tres"));
  EXPECT_EQ(14, list.Add("four", u""));  // an empty twin is no twin
  // An empty main string still counts as an entry and keeps its twin.
  EXPECT_EQ(19, list.Add("", u"vacio"));
  EXPECT_EQ(5, list.Count());

  const struct {
    const char* text;
    const char* twin;  // null: none
  } kExpect[] = {{"one", "uno"}, {"two", nullptr}, {"three", "tres"}, {"four", nullptr}, {"", "vacio"}};
  // The second pass checks that Rewind brings iteration back to the first entry.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& e : kExpect) {
      const char* text;
      const char16* twin;
      ASSERT_TRUE(list.GetNext(&text, &twin));
      EXPECT_STREQ(e.text, text);
      if (e.twin == nullptr) {
        EXPECT_EQ(nullptr, twin) << e.text;
      } else {
        EXPECT_EQ(e.twin, Narrow(twin));
      }
    }
    // The preset values show that reaching the end overwrites the text pointer with null instead
    // of leaving it as it was.
    const char* text = "stale";
    const char16* twin = u"stale";
    EXPECT_FALSE(list.GetNext(&text, &twin));
    EXPECT_EQ(nullptr, text);
    list.Rewind();
  }
}

// An entry added in the middle of iteration lies after the current position, so the next GetNext
// returns it.
TEST(TextList, AddDuringIterationIsStillReturned) {
  TextList list;
  list.Add("a");
  const char* text;
  const char16* twin;
  ASSERT_TRUE(list.GetNext(&text, &twin));
  list.Add("b", u"bee");
  ASSERT_TRUE(list.GetNext(&text, &twin));
  EXPECT_STREQ("b", text);
  EXPECT_EQ("bee", Narrow(twin));
  EXPECT_FALSE(list.GetNext(&text, &twin));
}

TEST(TextList, ClearEmptiesEverything) {
  TextList list;
  list.Add("x", u"ex");
  list.Add("xx");
  const char* text;
  const char16* twin;
  ASSERT_TRUE(list.GetNext(&text, &twin));  // part-way through
  // Clear also resets the read position, so "y" added afterwards is read as the first entry.
  list.Clear();
  EXPECT_EQ(0, list.Count());
  EXPECT_FALSE(list.GetNext(&text, &twin));
  list.Add("y");
  ASSERT_TRUE(list.GetNext(&text, &twin));
  EXPECT_STREQ("y", text);
  EXPECT_EQ(nullptr, twin);  // no twin left over from before the Clear
}

TEST(TextList, GetNextIntoBuffers) {
  TextList list;
  list.Add("plain");
  list.Add("long string", u"long twin!");
  char text[8];
  char16 wide[8];
  // With a size of 8, a buffer holds at most 7 characters plus a terminator. The checks below look
  // only at the first 7.
  ASSERT_TRUE(list.GetNext(text, wide, 8));
  EXPECT_STREQ("plain", text);
  EXPECT_EQ(0, wide[0]);  // no twin: an empty UTF-16 string
  ASSERT_TRUE(list.GetNext(text, wide, 8));
  EXPECT_EQ(0, strncmp("long st", text, 7));
  EXPECT_EQ("long tw", Narrow(wide).substr(0, 7));
  // A null UTF-16 buffer is accepted; here it returns false only because the list is exhausted.
  EXPECT_FALSE(list.GetNext(text, nullptr, 8));

  list.Rewind();
  ASSERT_TRUE(list.GetNext(text, nullptr, 8));  // no UTF-16 buffer asked for
  EXPECT_STREQ("plain", text);
}

TEST(StringHelpers, CopiesStayInsideTheirBuffers) {
  char buf[6];
  memset(buf, '#', sizeof buf);
  // A limit of 4 copies three characters and a terminator, and leaves buf[4] untouched.
  CopyText(buf, "abcdefgh", 4);
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ('#', buf[4]);
  CopyText(buf, "ab", 6);
  // Appending is bounded by the whole buffer size of 6, so "ab" gains only "cde" before the
  // terminator.
  AppendText(buf, "cdefgh", 6);
  EXPECT_STREQ("abcde", buf);
  AppendText(buf, "z", 6);  // already full
  EXPECT_STREQ("abcde", buf);

  char16 w[6];
  for (auto& u : w) u = u'#';
  // The UTF-16 copy keeps to the same limit as CopyText: three units, a terminator, and w[4] left
  // as '#'.
  CopyWide(w, u"abcdefgh", 4);
  EXPECT_TRUE(WideEqual(u"abc", w));
  EXPECT_EQ(u'#', w[4]);
  CopyWide(w, u"ab", 6);
  AppendWide(w, u"cdefgh", 6);
  EXPECT_TRUE(WideEqual(u"abcde", w));
  EXPECT_EQ(5, WideLength(w));
}

TEST(StringHelpers, WideSearchesAndDecimal) {
  const char16* s = u"a\\b\\c.d";
  // s holds a, \, b, \, c, ., d, so the backslashes are at units 1 and 3.
  EXPECT_EQ(s + 1, FindWide(s, u'\\'));
  EXPECT_EQ(s + 3, FindLastWide(s, u'\\'));
  EXPECT_EQ(nullptr, FindWide(s, u'x'));
  EXPECT_EQ(nullptr, FindLastWide(s, u'x'));
  EXPECT_EQ(s + 4, FindAnyWide(s, u".c"));  // the first unit of the set, not the first member
  EXPECT_EQ(nullptr, FindAnyWide(s, u"xyz"));
  const struct {
    const char16* text;
    uint32_t value;
  } kDecimals[] = {{u"0123abc", 123}, {u"", 0}, {u"-5", 0}, {u"x9", 0}, {u"4294967295", 4294967295u}};
  for (const auto& d : kDecimals) EXPECT_EQ(d.value, WideDecimal(d.text)) << Narrow(d.text);
  EXPECT_TRUE(WideEqual(u"", u""));
  EXPECT_FALSE(WideEqual(u"ab", u"abc"));
  EXPECT_FALSE(WideEqual(u"abc", u"ab"));
}

}  // namespace
