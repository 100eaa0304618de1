// The installer script's reading rules: lines and their ends, names and values,
// environment references, fields and their quotes, text blocks, and the limits
// that long input must respect.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/script.h"

namespace {

struct LineResult {
  std::string name, value;
  bool hasValue;
  std::string rest;  // what follows the line; "<none>" when there was no line
};

LineResult ReadOne(const std::string& text, bool split) {
  auto line = std::make_unique<ScriptLine>();
  const char* next = ReadScriptLine(text.c_str(), split, line.get());
  if (next == nullptr) return {"", "", false, "<none>"};
  return {line->name, line->value, line->hasValue, next};
}

TEST(ScriptLines, NamesValuesAndLineEnds) {
  const struct {
    const char* text;
    bool split;
    const char* name;
    const char* value;
    bool hasValue;
    const char* rest;
  } kCases[] = {
      {"Title=Setup\r\nPath=x", true, "Title", "Setup", true, "Path=x"},
      {"Title=Setup\nPath=x", true, "Title", "Setup", true, "Path=x"},
      {"Title=Setup", true, "Title", "Setup", true, ""},
      {"a=b=c\n", true, "a", "b=c", true, ""},                 // later "=" belong to the value
      {"Path = x\n", true, "Path ", " x", true, ""},           // nothing is trimmed
      {" Title=x\n", true, " Title", "x", true, ""},
      {"Silent\n", true, "Silent", "", false, ""},
      {"Silent=\n", true, "Silent", "", true, ""},
      {"\nTitle=x", true, "", "", false, "Title=x"},           // an empty line
      {"A=1\rB=2\r", true, "A", "1", true, "=2\r"},            // a lone CR swallows the next character
      {"A=1\r", true, "A", "1", true, ""},                     // a CR at the very end just ends the text
      {"A=1\r\n\r\nB", true, "A", "1", true, "\r\nB"},
      {"a=b\n", false, "a=b", "", false, ""},                   // block reading: "=" is plain
      {"", true, "", "", false, "<none>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    LineResult r = ReadOne(c.text, c.split);
    EXPECT_EQ(c.name, r.name);
    EXPECT_EQ(c.value, r.value);
    EXPECT_EQ(c.hasValue, r.hasValue);
    EXPECT_EQ(c.rest, r.rest);
  }
  auto line = std::make_unique<ScriptLine>();
  EXPECT_EQ(nullptr, ReadScriptLine(nullptr, true, line.get()));
}

TEST(ScriptLines, ValuesExpandEnvironmentReferences) {
  setenv("ZUBTEST_APPS", "/srv/apps", 1);
  unsetenv("ZUBTEST_MISSING");
  const struct {
    const char* text;
    const char* value;
  } kCases[] = {
      {"Path=%ZUBTEST_APPS%\\App", "/srv/apps\\App"},
      {"Path=%zubtest_missing%\\App", "%zubtest_missing%\\App"},  // unknown: left as written
      {"Text=100% sure", "100% sure"},
      {"Text=%%", "%%"},
      {"Text=%ZUBTEST_MISSING%ZUBTEST_APPS%", "%ZUBTEST_MISSING/srv/apps"},
      {"Text=%ZUBTEST_APPS", "%ZUBTEST_APPS"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, ReadOne(c.text, true).value);
  }
  // The name is never expanded, nor is a line read as block text.
  EXPECT_EQ("%ZUBTEST_APPS%", ReadOne("%ZUBTEST_APPS%=x", true).name);
  EXPECT_EQ("Text=%ZUBTEST_APPS%", ReadOne("Text=%ZUBTEST_APPS%", false).name);
}

TEST(ScriptLines, LongLinesAreCutAndReadingGoesOn) {
  std::string text = "Title=" + std::string(3 * kScriptLineSize, 'a') + "\nPath=x";
  LineResult r = ReadOne(text, true);
  EXPECT_EQ("Title", r.name);
  EXPECT_EQ(std::string(kScriptLineSize - 1 - 6, 'a'), r.value);
  EXPECT_EQ("Path=x", r.rest);

  // A value that expands past the buffer is cut too.
  setenv("ZUBTEST_LONG", std::string(3000, 'v').c_str(), 1);
  r = ReadOne("Text=%ZUBTEST_LONG%%ZUBTEST_LONG%", true);
  EXPECT_EQ(size_t(kScriptLineSize - 1), r.value.size());
}

std::vector<std::string> Fields(const char* value) {
  std::vector<std::string> out;
  const char* p = value;
  char field[kScriptLineSize];
  for (int i = 0; i < kScriptFields; ++i) {
    p = NextField(p, field, sizeof field);
    out.push_back(field);
  }
  return out;
}

TEST(ScriptFields, CommasQuotesAndSpaces) {
  using F = std::vector<std::string>;
  const struct {
    const char* value;
    F fields;
  } kCases[] = {
      {"D,app.exe", {"D", "app.exe", "", "", "", ""}},
      {"  a, b,\t c ,d", {"  a", "b", "c ", "d", "", ""}},   // leading spaces kept only in the first field
      {"\"a,b\",c", {"a,b", "c", "", "", "", ""}},
      {"\"\",x", {"", "x", "", "", "", ""}},                  // "" at the start before a comma: empty
      {"\"\"", {"", "", "", "", "", ""}},
      {"\"\"x,y", {"\"x", "y", "", "", "", ""}},              // "" at the start, then text: one quote
      {"a\"\"b", {"a\"b", "", "", "", "", ""}},
      {"\"a\"\"b\",c", {"a\"b", "c", "", "", "", ""}},        // a pair inside quotes: one quote
      {"say \"hi, you\" now,x", {"say hi, you now", "x", "", "", "", ""}},
      {"\"open,x", {"\"open", "x", "", "", "", ""}},          // a quote that opens nothing stays
      {"P,\"C:\\My App\\app.exe\" /x,Group,Description,App",
       {"P", "C:\\My App\\app.exe /x", "Group", "Description", "App", ""}},
      {"1,2,3,4,5,6,7,8", {"1", "2", "3", "4", "5", "6"}},    // fields past the sixth are ignored
      {"a,", {"a", "", "", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.fields, Fields(c.value));
  }
}

TEST(ScriptFields, EndAndLimits) {
  char field[8];
  EXPECT_EQ(nullptr, NextField(nullptr, field, sizeof field));
  EXPECT_STREQ("", field);
  const char* value = "abcdefghijkl,m";
  const char* next = NextField(value, field, sizeof field);
  EXPECT_STREQ("abcdefg", field);  // cut to the buffer
  ASSERT_NE(nullptr, next);
  EXPECT_STREQ("m", next);
  next = NextField(next, field, sizeof field);
  EXPECT_STREQ("m", field);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(0, *next);  // the end: the next call gives an empty field and none
  EXPECT_EQ(nullptr, NextField(next, field, sizeof field));
}

std::string Block(const std::string& text) {
  char* block = ReadTextBlock(text.c_str());
  std::string s = block;
  free(block);
  return s;
}

TEST(ScriptBlocks, BracesLineEndsAndTrailingSpaces) {
  const struct {
    const char* text;
    const char* block;
  } kCases[] = {
      {"{\nline one  \nline two\n}\nTitle=x", "line one\r\nline two\r\n"},
      {"{\r\nA\r\n}\r\n", "A\r\n"},
      {"{\n{\nA\n}", "A\r\n"},                       // every leading "{" line is skipped
      {"\n{\nA\n}", "\r\n{\r\nA\r\n"},               // an empty line first: "{" becomes text
      {"{\nA\n{\nB\n}", "A\r\n{\r\nB\r\n"},
      {"A\n}rest is dropped\nB", "A\r\n"},
      {"{ not skipped? no, skipped\nA\n}", "A\r\n"},  // the first character decides
      {"A \t \nB", "A \t\r\nB\r\n"},                 // only spaces are trimmed; never closed: all lines
      {"   \nA\n}", "\r\nA\r\n"},
      {"Title=x\n}", "Title=x\r\n"},
      {"}", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.block, Block(c.text));
  }
}

TEST(ScriptBlocks, LongBlocksStayInTheirBuffer) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(5000, char('a' + i % 26)) + "\n";
  std::string block = Block(text);
  EXPECT_LE(block.size(), size_t(kTextBlockSize - 1));
  EXPECT_GE(block.size(), size_t(kTextBlockSize - 4100));
  // Each line is read into a line buffer first, so it is cut there.
  EXPECT_EQ(std::string(kScriptLineSize - 1, 'a') + "\r\nbbb", block.substr(0, kScriptLineSize + 4));

  std::string lines(200000, '\n');  // empty lines: two bytes each
  EXPECT_LE(Block(lines).size(), size_t(kTextBlockSize - 1));
}

TEST(ScriptKeywords, ExactMatchIgnoringCase) {
  const char* kNames[] = {"Delete",   "Text",    "Title",    "Path",    "Silent",   "Overwrite", "Setup",
                          "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath"};
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_EQ(i, FindScriptKeyword(kNames[i]));
    std::string upper = kNames[i];
    for (char& c : upper) c = char(toupper(c));
    EXPECT_EQ(i, FindScriptKeyword(upper.c_str()));
    EXPECT_EQ(-1, FindScriptKeyword((std::string(" ") + kNames[i]).c_str()));
    EXPECT_EQ(-1, FindScriptKeyword((std::string(kNames[i]) + " ").c_str()));
    EXPECT_STREQ(kNames[i], ScriptKeywordName(i));
  }
  EXPECT_EQ(-1, FindScriptKeyword(""));
  EXPECT_EQ(-1, FindScriptKeyword("Titles"));
  EXPECT_EQ(-1, FindScriptKeyword("Tit"));
}

}  // namespace
