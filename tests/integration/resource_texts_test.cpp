// The Windows module's string table (in its resource script) and the built-in
// texts every build uses hold the same texts under the same ids, so the module's
// resources can never drift from what the program shows.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "integration/process.h"
#include "ui/texts.h"

namespace {

// The STRINGTABLE block of the script: one `ID "text"` per line, with the
// script's escapes ("" for a double quote, \n for a line feed).
std::map<int, std::string> ReadStringTable(const std::string& script) {
  std::map<int, std::string> table;
  size_t at = script.find("\nSTRINGTABLE");
  if (at == std::string::npos) return table;
  size_t begin = script.find("BEGIN", at), end = script.find("\nEND", at);
  size_t pos = script.find('\n', begin);
  while (pos != std::string::npos && pos < end) {
    size_t next = script.find('\n', pos + 1);
    std::string line = script.substr(pos + 1, next - pos - 1);
    pos = next;
    size_t quote = line.find('"');
    if (quote == std::string::npos) continue;
    int id = std::stoi(line.substr(0, quote));
    std::string text;
    for (size_t i = quote + 1; i < line.size(); ++i) {
      if (line[i] == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') text += '"', ++i;
        else break;
      } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        text += '\n', ++i;
      } else {
        text += line[i];
      }
    }
    table[id] = text;
  }
  return table;
}

TEST(ResourceTexts, StringTableMatchesTheBuiltInTexts) {
  std::vector<uint8_t> bytes = test::ReadBytes(std::string(ZUB_SOURCE_DIR) + "/src/ui/win32/zubsfx.rc");
  ASSERT_FALSE(bytes.empty());
  std::map<int, std::string> table = ReadStringTable(std::string(bytes.begin(), bytes.end()));
  ASSERT_GE(table.size(), 37u) << "the string table was not found in the script";
  for (int id = 0; id < 1024; ++id) {
    SCOPED_TRACE(id);
    auto it = table.find(id);
    std::string expected = it == table.end() ? std::string() : it->second;
#ifndef _WIN32
    // The Linux build words the texts that name Windows for Linux: the
    // resource holds the Windows wording, which is the other build's.
    if (const char* windows = OtherBuildText(id)) {
      EXPECT_EQ(expected, std::string(windows));
      continue;
    }
#endif
    EXPECT_EQ(expected, std::string(LoadText(id)));
  }
}

}  // namespace
