// zubpak's side of the message catalogue: the template lists every built-in
// text under its right key, and a catalogue file is checked before it goes
// into an installer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_util.h"
#include "ui/catalogue.h"
#include "ui/texts.h"
#include "zubpak/create/messages.h"

namespace {

const std::string kFirstLine = std::string("**") + "*messages***";

// Splits on '\n' only, so a CR before it stays in the line, and a final newline adds no empty last
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsEntry(const std::string& line) {
  // The shortest entry is eight key characters, '=' and an empty quoted value: 11 characters.
  if (line.size() < 11 || line[8] != '=' || line[9] != '"' || line.back() != '"') return false;
  for (int i = 0; i < 8; ++i)
    if (!isdigit(static_cast<unsigned char>(line[i])) && !(line[i] >= 'a' && line[i] <= 'f')) return false;
  return true;
}

TEST(MessagesTemplate, ListsEveryTextUnderItsKeyAfterAComment) {
  std::string text = MessagesTemplate();
  std::vector<std::string> lines = Lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(kFirstLine, lines[0]);
  int entries = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    // Only lines shaped as entries are counted; comments, blank lines and the first line are
    // skipped.
    if (!IsEntry(lines[i])) continue;
    ++entries;
    EXPECT_EQ('#', lines[i - 1][0]) << "no comment before " << lines[i];
  }
  // Loaded as a catalogue, the template changes nothing: every key is right.
  SetCatalogueBlock(text.data(), int(text.size()));
  int strings = 0;
  // Ids without a built-in text return nullptr and are skipped; exactly 37 of this range exist.
  for (int id = 100; id <= 155; ++id) {
    const char* english = BuiltInText(id);
    if (english == nullptr) continue;
    ++strings;
    char key[9];
    CatalogueKey(english, nullptr, kCatalogueString, key);
    SCOPED_TRACE(english);
    EXPECT_NE(std::string::npos, text.find(std::string(key) + "=\"" + EscapeMessageValue(english) + "\"\n"));
    EXPECT_STREQ(english, LoadText(id));
  }
  EXPECT_EQ(37, strings);
  char key[9];
  CatalogueKey("Cancel", "STARTDLG", kCatalogueDialog, key);
  EXPECT_NE(std::string::npos, text.find(std::string(key) + "=\"Cancel\""));
  // The dialog size entry is keyed by an empty text plus the dialog name, and its value 100*100 is
  // a width and height.
  CatalogueKey("", "REPLACEFILEDLG", kCatalogueDialog, key);
  EXPECT_NE(std::string::npos, text.find(std::string(key) + "=\"100*100\""));
  EXPECT_FALSE(CatalogueRtl());
  int w, h;
  CatalogueScale("STARTDLG", &w, &h);
  EXPECT_EQ(100, w);
  EXPECT_EQ(100, h);
  // Text 131 in the other module's wording too (one build names Windows), with its own key.
  const char* other = OtherBuildText(131);
  ASSERT_NE(nullptr, other);
  CatalogueKey(other, nullptr, kCatalogueString, key);
  EXPECT_NE(std::string::npos, text.find(std::string(key) + "=\"" + EscapeMessageValue(other) + "\"\n"));
  // 37 strings and the six other wordings (127, 131, 150 to 153), 34 dialog titles and
  // control texts, 6 sizes, the direction.
  EXPECT_EQ(37 + 6 + 34 + 6 + 1, entries);
  FreeCatalogue();
}

TEST(MessagesTemplate, EscapesWhatWouldEndOrSplitAValue) {
  EXPECT_EQ("a\\\"b\\\\c\\nd\\re\\tf", EscapeMessageValue("a\"b\\c\nd\re\tf"));
  // And the module reads it back as it was.
  std::string block = kFirstLine + "\n00000000=\"" + EscapeMessageValue("x\"y\\z\nw") + "\"\n";
  char key[9];
  CatalogueKey("Q", nullptr, kCatalogueString, key);
  block.replace(kFirstLine.size() + 1, 8, key);
  SetCatalogueBlock(block.data(), int(block.size()));
  char out[64];
  LookupText("Q", out, sizeof out, nullptr, kCatalogueString);
  EXPECT_STREQ("x\"y\\z\nw", out);
  FreeCatalogue();
}

TEST(MessagesFile, IsCheckedBeforeItGoesIntoAnInstaller) {
  test::TempDir dir;
  const std::string entry = "28968711=\"Zu\"\n";
  // A catalogue of exactly `total` bytes: one entry, then a long comment line.
  auto padded = [&](size_t total) {
    // The length of the content before the padding; total must exceed it.
    std::string head = kFirstLine + "\n" + entry + "#";
    // Padding plus the final newline brings the size to exactly total, e.g. 65536 for the largest
    // file accepted.
    return head + std::string(total - head.size() - 1, 'x') + "\n";
  };
  const struct {
    const char* label;
    std::string content;
    bool ok;
    int entries;
    const char* error;  // part of the reason
  } kCases[] = {
      {"well formed", kFirstLine + "\n# c\n" + entry + entry, true, 2, ""},
      {"CR LF and no entries", kFirstLine + "\r\n# only comments\r\n", true, 0, ""},
      {"largest allowed", padded(65536), true, 1, ""},
      {"one byte too many", padded(65537), false, 0, "at most 65,536 bytes"},
      {"no first line", entry, false, 0, "begins with the line"},
      {"first line in capitals", "***MESSAGES***\n" + entry, false, 0, "begins with the line"},
      {"empty", "", false, 0, "begins with the line"},
      {"a zero byte", kFirstLine + "\n" + entry + std::string(1, '\0') + entry, false, 0, "no zero byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(test::WriteFile(dir.Sys("m.msg"), c.content));
    std::vector<uint8_t> block;
    // Starts at -1 so a success that leaves the count unset cannot pass as 0.
    int entries = -1;
    std::string error;
    EXPECT_EQ(c.ok, ReadMessagesFile(dir.Sys("m.msg"), &block, &entries, &error));
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    if (c.ok) {
      EXPECT_EQ(c.entries, entries);
      // The block is the file's bytes unchanged followed by one zero byte, hence one byte longer
      // than the content.
      ASSERT_EQ(c.content.size() + 1, block.size()) << "stored as written, then the end of the block";
      EXPECT_EQ(c.content, std::string(block.begin(), block.end() - 1));
      EXPECT_EQ(0, block.back());
    }
  }
  std::vector<uint8_t> block;
  int entries;
  std::string error;
  EXPECT_FALSE(ReadMessagesFile(dir.Sys("missing.msg"), &block, &entries, &error));
  EXPECT_NE(std::string::npos, error.find("cannot open")) << error;
}

}  // namespace
