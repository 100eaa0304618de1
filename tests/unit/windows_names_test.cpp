// Names that Windows takes for devices, streams or the parent folder, made
// plain file names; 8-bit and UTF-16 forms give the same result.
#include <gtest/gtest.h>

#include <string>

#include "fs/windows_names.h"
#include "unit/test_util.h"

namespace {

std::string Safe(const std::string& name, int size = 64) {
  std::string buffer = name;
  buffer.resize(size_t(size), '\0');
  MakeWindowsSafeName(buffer.data(), size);
  return buffer.c_str();
}

std::string SafeWide(const std::string& ascii, int size = 64) {
  std::u16string buffer = test::Widen(ascii);
  buffer.resize(size_t(size), u'\0');
  MakeWindowsSafeName(buffer.data(), size);
  std::u16string result = buffer.c_str();
  return std::string(result.begin(), result.end());
}

}  // namespace

TEST(WindowsNames, DevicesStreamsAndTrailingDotsBecomeFileNames) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Aux.tar.gz", "_Aux.tar.gz"},
      {"sub\\COM1.log", "sub\\_COM1.log"},
      {"lpt9", "_lpt9"},
      {"CON \\x", "_CON\\x"},           // trailing space dropped, then a device
      {"conout$", "_conout$"},
      {"COM0", "COM0"},                 // not a device
      {"CONSOLE", "CONSOLE"},
      {"LPT10", "LPT10"},
      {"xcon", "xcon"},
      {"ab:c.txt", "ab_c.txt"},         // would be the stream c.txt of ab
      {"dir\\a:b", "dir\\a_b"},
      {"dots...", "dots"},
      {"space ", "space"},
      {"mixed. . ", "mixed"},
      {".. \\up.txt", "_\\up.txt"},     // never the parent folder
      {"...\\x", "_\\x"},
      {"a\\ \\b", "a\\_\\b"},
      {".\\a", ".\\a"},
      {".hidden", ".hidden"},
      {"a.b\\c d", "a.b\\c d"},
      {"dir/nul", "dir/_nul"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.out, Safe(c.in)) << c.in;
    EXPECT_EQ(c.out, SafeWide(c.in)) << c.in;
  }
}

TEST(WindowsNames, ADeviceNameThatFillsTheBufferIsChangedInPlace) {
  EXPECT_EQ("_UX", Safe("AUX", 4));          // no room for one more character
  EXPECT_EQ("_AUX", Safe("AUX", 5));
  EXPECT_EQ("a\\_ul", SafeWide("a\\nul", 6));
}
