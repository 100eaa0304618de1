// The pure pieces of the terminal: the progress meter's rate and time left
// (times are given, nothing sleeps), the progress line at several widths, the
// line editor's keys and Tab completion, and the replace question's answers
// and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/posix/line_editor.h"
#include "ui/progress_meter.h"
#include "ui/replace_question.h"

namespace {

// Times are in milliseconds, and Update takes the time, the amount done and the total. At 400 ms
// after Start it is too early, so Rate and SecondsLeft are -1. At 1000 ms with 1000 done the rate
// is 1000 per second, and the 9000 left take 9 s.
TEST(ProgressMeter, NoRateBeforeHalfASecondThenTheAverage) {
  ProgressMeter m;
  m.Start(1000);
  m.Update(1400, 400, 10000);
  EXPECT_EQ(-1, m.Rate());
  EXPECT_EQ(-1, m.SecondsLeft());
  m.Update(2000, 1000, 10000);  // 1000 units in 1 s
  EXPECT_EQ(1000, m.Rate());
  EXPECT_EQ(9, m.SecondsLeft());
}

// The rate is smoothed over samples. Twelve samples at 1000 per second give 1000, one 250 ms burst
// at 10000 per second lifts it to less than 3000, and 80 such samples bring it within 200 of
// 10000; an update 100 ms after the last leaves it there.
TEST(ProgressMeter, RateFollowsALastingChangeButNotOneSample) {
  ProgressMeter m;
  m.Start(0);
  int64_t done = 0, t = 0;
  while (t < 3000) m.Update(t += 250, done += 250, 1000000);  // 1000 units/s
  EXPECT_EQ(1000, m.Rate());
  m.Update(t += 250, done += 2500, 1000000);  // one burst of 10000/s
  EXPECT_LT(m.Rate(), 3000);
  for (int i = 0; i < 80; ++i) m.Update(t += 250, done += 2500, 1000000);  // 20 s at 10000/s
  EXPECT_NEAR(10000, m.Rate(), 200);
  m.Update(t + 100, done + 100000, 1000000);  // too soon after the last sample: merged later
  EXPECT_NEAR(10000, m.Rate(), 200);
}

// Seconds left round up, so 700 left at 300 per second, 2.33 s, gives 3; done above total gives 0,
// not a negative value.
TEST(ProgressMeter, TimeLeftRoundsUpAndStopsAtZero) {
  ProgressMeter m;
  m.Start(0);
  m.Update(1000, 300, 1000);  // 300/s, 700 left: 2.33 s
  EXPECT_EQ(3, m.SecondsLeft());
  m.Update(2000, 1200, 1000);  // more than the total
  EXPECT_EQ(0, m.SecondsLeft());
}

// Sizes below 1024 show whole bytes, and larger ones show one decimal in binary units, so one byte
// short of 1 GiB still shows as 1.0 GiB. Durations use m:ss, add hours from 3600 s on, and show
// negatives as 0:00. FormatGrouped takes the whole unsigned 64-bit range.
TEST(ProgressFormat, SizesDurationsAndGroups) {
  const struct {
    int64_t bytes;
    const char* text;
  } kSizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"},
                {200ll << 20, "200.0 MiB"}, {(1ll << 30) - 1, "1.0 GiB"}, {5ll << 40, "5.0 TiB"}};
  char out[32];
  for (const auto& c : kSizes) {
    FormatSize(out, sizeof out, c.bytes);
    EXPECT_STREQ(c.text, out) << c.bytes;
  }
  const struct {
    int64_t seconds;
    const char* text;
  } kTimes[] = {{0, "0:00"}, {7, "0:07"}, {754, "12:34"}, {3723, "1:02:03"}, {-5, "0:00"}};
  for (const auto& c : kTimes) {
    FormatDuration(out, sizeof out, c.seconds);
    EXPECT_STREQ(c.text, out) << c.seconds;
  }
  FormatGrouped(out, sizeof out, 1234567);
  EXPECT_STREQ("1,234,567", out);
  FormatGrouped(out, sizeof out, 999);
  EXPECT_STREQ("999", out);
  FormatGrouped(out, sizeof out, 18446744073709551615ull);
  EXPECT_STREQ("18,446,744,073,709,551,615", out);
}

// For every width from 1 to 300, the returned length equals strlen and never falls as the width
// grows. The example is 50 MiB of 200 MiB after 2 s: 25 MiB/s with 150 MiB left, so 6 s. At 120
// every part shows, at 50 the time left is gone, and at 20 only the percent and a 12-cell bar
// remain, with 3 cells filled for 25%.
TEST(ProgressFormat, LineFitsEveryWidthAndDropsPartsInOrder) {
  ProgressMeter m;
  m.Start(0);
  m.Update(2000, 50ll << 20, 200ll << 20);  // 25 MiB/s, 6 s left
  char line[512];
  int previous = 0;
  for (int width = 1; width <= 300; ++width) {
    int n = FormatProgressLine(line, sizeof line, width, 25, m);
    SCOPED_TRACE(width);
    EXPECT_LT(n, width > 1 ? width : 2);  // never the last column
    EXPECT_EQ(size_t(n), std::string(line).size());
    EXPECT_GE(n, previous);  // more room never shows less
    previous = n;
  }
  // The comma operator calls FormatProgressLine first and then copies line into the string.
  std::string wide = (FormatProgressLine(line, sizeof line, 120, 25, m), line);
  EXPECT_EQ(" 25% [", wide.substr(0, 6));
  EXPECT_NE(std::string::npos, wide.find("50.0 MiB / 200.0 MiB"));
  EXPECT_NE(std::string::npos, wide.find("25.0 MiB/s"));
  EXPECT_NE(std::string::npos, wide.find("0:06 left"));
  std::string medium = (FormatProgressLine(line, sizeof line, 50, 25, m), line);
  EXPECT_EQ(std::string::npos, medium.find("left"));  // the rate goes first
  EXPECT_NE(std::string::npos, medium.find("MiB / "));
  std::string narrow = (FormatProgressLine(line, sizeof line, 20, 25, m), line);
  EXPECT_EQ(" 25% [###---------]", narrow);
}

// ---------------------------------------------------------------------------

struct Typed {
  const char* keys;
  const char* text;
  int cursor;
};

// Feeds the bytes through the key decoder into a buffer, as the terminal does.
LineBuffer Type(const char* initial, const std::string& bytes) {
  // Keys are decoded one at a time, and Apply gets each key with its first byte. A sequence cut
  // off at the end stops the feed, so its bytes are dropped.
  LineBuffer line(initial);
  size_t at = 0;
  while (at < bytes.size()) {
    int used = 0;
    EditKey key = DecodeKey(bytes.data() + at, int(bytes.size() - at), &used);
    if (key == EditKey::NeedMore) break;
    line.Apply(key, bytes[at]);
    at += size_t(used);
  }
  return line;
}

// Ctrl-W removes back to just after the previous '/' or space, taking trailing separators with the
// word, so "/opt/my app/sub" becomes "/opt/my app/" and then "/opt/my ". Unknown sequences and
// control bytes insert nothing, and left, backspace and delete move over a whole UTF-8 character.
TEST(LineEditor, KeysEditTheLine) {
  const struct {
    const char* label;
    const char* initial;
    std::string keys;
    const char* text;
    int cursor;
  } kCases[] = {
      {"typing", "", "abc", "abc", 3},
      {"left and insert", "", "ac\x1b[Db", "abc", 2},
      {"SS3 arrows", "", "ac\x1bODb\x1bOC", "abc", 3},
      {"home, end", "bc", "\x1b[Ha\x1b[Fd", "abcd", 4},
      {"home, end as ~ keys", "bc", "\x1b[1~a\x1b[4~d", "abcd", 4},
      {"Ctrl-A, Ctrl-E", "bc", "\x01" "a\x05" "d", "abcd", 4},
      {"backspace both codes", "abcd", "\x7f\x08", "ab", 2},
      {"backspace at the start", "ab", "\x01\x7f", "ab", 0},
      {"delete", "abcd", "\x01\x1b[3~", "bcd", 0},
      {"delete at the end", "ab", "\x1b[3~", "ab", 2},
      {"Ctrl-U kills to the start", "abcd", "\x1b[D\x15", "d", 0},
      {"Ctrl-K kills to the end", "abcd", "\x01\x1b[C\x0b", "a", 1},
      {"Ctrl-W kills a path part", "/opt/my app/sub", "\x17", "/opt/my app/", 12},
      {"Ctrl-W twice", "/opt/my app/sub", "\x17\x17", "/opt/my ", 8},
      {"Ctrl-W over spaces", "one two  ", "\x17", "one ", 4},
      {"controls are not inserted", "", "a\x07\x1b[99Zb", "ab", 2},
      {"UTF-8 moves by character", "\xc3\xa9t\xc3\xa9", "\x1b[D\x1b[D\x7f", "t\xc3\xa9", 0},
      {"delete a whole character", "\xc3\xa9x", "\x01\x1b[3~", "x", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    LineBuffer line = Type(c.initial, c.keys);
    EXPECT_STREQ(c.text, line.Text());
    EXPECT_EQ(c.cursor, line.Cursor());
  }
}

// On a whole sequence, used is its length, 4 for ESC [ 3 ~, so the 'x' after it is left for the
// next call.
TEST(LineEditor, DecodeKeyWaitsForAWholeSequence) {
  int used = 0;
  EXPECT_EQ(EditKey::NeedMore, DecodeKey("\x1b", 1, &used));
  EXPECT_EQ(EditKey::NeedMore, DecodeKey("\x1b[3", 3, &used));
  EXPECT_EQ(EditKey::Delete, DecodeKey("\x1b[3~x", 5, &used));
  EXPECT_EQ(4, used);
  EXPECT_EQ(EditKey::Tab, DecodeKey("\t", 1, &used));
  EXPECT_EQ(EditKey::Enter, DecodeKey("\r", 1, &used));
  EXPECT_EQ(EditKey::EndOfInput, DecodeKey("\x04", 1, &used));
}

// The buffer keeps at most kNarrowMax - 1 bytes, leaving room for the terminator; Insert and Apply
// drop whatever does not fit.
TEST(LineEditor, TheLineNeverOverflows) {
  LineBuffer line;
  std::string many(3 * kNarrowMax, 'x');
  line.Insert(many.c_str());
  EXPECT_EQ(kNarrowMax - 1, line.Length());
  line.Apply(EditKey::Text, 'y');
  EXPECT_EQ(kNarrowMax - 1, line.Length());
}

// out gets what every name starting with the prefix shares beyond it, and matches gets their
// count. With one match, the rest of the name and a '/' are written. "prog" matches itself and
// "programs", so nothing is added.
TEST(LineEditor, TabCompletesTheCommonPart) {
  const char* names[] = {"projects", "programs", "photos", "prog"};
  const struct {
    const char* prefix;
    const char* added;
    int matches;
  } kCases[] = {
      {"ph", "otos/", 1},    // one folder: the rest and a slash
      {"pro", "", 3},        // three with nothing more in common: shown as choices
      {"prog", "", 2},       // "prog" itself and "programs"
      {"progr", "ams/", 1},
      {"x", "", 0},
      {"", "p", 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.prefix);
    char out[64];
    int matches = -1;
    CommonCompletion(c.prefix, names, 4, out, sizeof out, &matches);
    EXPECT_STREQ(c.added, out);
    EXPECT_EQ(c.matches, matches);
  }
  const char* utf8[] = {"caf\xc3\xa9-a", "caf\xc3\xa8-b"};  // differ inside a character
  char out[64];
  int matches;
  // The two names share "caf" and the lead byte of the next character, but only "af" is written,
  // so a character is never split.
  CommonCompletion("c", utf8, 2, out, sizeof out, &matches);
  EXPECT_STREQ("af", out);
}

// ---------------------------------------------------------------------------

TEST(ReplaceQuestion, EveryButtonHasItsKey) {
  const struct {
    char key;
    int result;
  } kCases[] = {{'y', 1}, {'Y', 1}, {'n', 2}, {'N', 2}, {'a', 3}, {'A', 3}, {'r', 4}, {'R', 4},
                {'c', 5}, {'C', 5}, {'l', 6}, {'L', 6}, {'q', 0}, {'\n', 0}, {' ', 0}};
  // Each of y, n, a, r, c and l maps to 1 through 6 in either case; any other key, Enter and space
  // included, gives 0.
  for (const auto& c : kCases) EXPECT_EQ(c.result, ReplaceChoiceFor(c.key)) << c.key;
}

// 5 << 32 is 21,474,836,480, past 32 bits, and shows in full. A default FileStamp gives an empty
// line, and a set one shows the date, hour and minute zero-padded, with the 59 seconds neither
// shown nor rounded up.
TEST(ReplaceQuestion, SizeAndDateLines) {
  char out[128];
  FormatSizeLine(out, sizeof out, 1234567);
  EXPECT_STREQ("1,234,567 bytes", out);
  FormatSizeLine(out, sizeof out, 5ull << 32);  // no 32-bit cut
  EXPECT_STREQ("21,474,836,480 bytes", out);
  FileStamp s;
  FormatStampLine(out, sizeof out, s);
  EXPECT_STREQ("", out);
  s.year = 2026, s.month = 3, s.day = 7, s.hour = 9, s.minute = 5, s.second = 59;
  FormatStampLine(out, sizeof out, s);
  EXPECT_STREQ("modified on 2026-03-07 09:05", out);
}

}  // namespace
