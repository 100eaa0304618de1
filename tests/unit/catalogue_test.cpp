// The message catalogue: keys, the block's lines, entries and escapes, blocks
// that are malformed in each way a hand-written file can be, the search through
// a module's file, and the texts of LoadText and of a whole run replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "platform/crc32.h"
#include "test_util.h"
#include "ui/catalogue.h"
#include "ui/headless_front_end.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"
#include "ui/texts.h"
#include "zubpak/format/memory_archive.h"

namespace {

// Built from pieces, so this file never holds the block start in one piece.
const std::string kFirstLine = std::string("**") + "*messages***";

// Returns the key CatalogueKey writes into a 9-byte buffer: eight hex digits and a terminator. The
// first test shows these are the CRC-32 of a prefix and the text, where the prefix is "s" for
// strings and "$" plus the context for dialogs.
std::string Key(const char* text, const char* context = nullptr, int kind = kCatalogueString) {
  char key[9];
  CatalogueKey(text, context, kind, key);
  return key;
}

// The buffer has 8 bytes more than size and is filled with 'X', so the returned string ends only
// where LookupText wrote a zero. The length check then requires that zero to fall within the first
// size bytes. In other words, a lookup never writes text past the size it was given, even when the
// value is longer.
std::string Lookup(const char* text, const char* context = nullptr, int kind = kCatalogueString,
                   int size = 1024) {
  std::vector<char> out(size_t(size) + 8, 'X');
  LookupText(text, out.data(), size, context, kind);
  EXPECT_EQ(0, out[strlen(out.data())]);
  EXPECT_LT(strlen(out.data()), size_t(size));
  return out.data();
}

// Passes the full byte count, including any embedded zero byte; the "zero byte ends the block"
// case depends on this.
void UseBlock(const std::string& block) { SetCatalogueBlock(block.data(), int(block.size())); }

// Frees the catalogue after each test, so a block set by one test is never seen by a Lookup in the
// next.
class CatalogueTest : public testing::Test {
 protected:
  void TearDown() override { FreeCatalogue(); }
};

// Each case names the exact string that gets hashed. For example, "Cancel" in context STARTDLG of
// dialog kind hashes "$STARTDLGCancel". An empty text hashes the prefix alone, "s" or "$STARTDLG".
TEST(CatalogueKey, IsTheCrcOfPrefixContextAndTextInLowercaseHex) {
  const struct {
    const char* text;
    const char* context;
    int kind;
    const char* hashed;
  } kCases[] = {
      {"Close", nullptr, kCatalogueString, "sClose"},
      {"Cancel", "STARTDLG", kCatalogueDialog, "$STARTDLGCancel"},
      {"", "STARTDLG", kCatalogueDialog, "$STARTDLG"},
      {"LTR", "LTR", kCatalogueDialog, "$LTRLTR"},
      {"", nullptr, kCatalogueString, "s"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hashed);
    char expected[9];
    // %08x pads with leading zeros, so a small CRC still gives eight lowercase digits, which fit
    // the 9-byte buffer with the terminator.
    snprintf(expected, sizeof expected, "%08x", Crc32(c.hashed, strlen(c.hashed)));
    EXPECT_EQ(expected, Key(c.text, c.context, c.kind));
  }
  EXPECT_EQ("28968711", Key("Close"));  // fixed: catalogues in the field depend on it
}

// The value runs from the quote after '=' to the last quote on the line, so `k="x" note "y" tail`
// gives x" note "y. Known escapes become control characters, an unknown one keeps its backslash,
// and a line that breaks the entry form is skipped. "Open" has no entry in any block, so every
// case also checks the fallback to the text itself.
TEST_F(CatalogueTest, EntriesEscapesAndLineForms) {
  const std::string k = Key("Close");
  const struct {
    const char* label;
    std::string block;
    const char* expected;  // the lookup of "Close"
  } kCases[] = {
      {"plain entry", kFirstLine + "\n" + k + "=\"Schliessen\"\n", "Schliessen"},
      {"CR LF lines", kFirstLine + "\r\n# note\r\n" + k + "=\"Fermer\"\r\n", "Fermer"},
      {"CR lines, last without end", kFirstLine + "\r" + k + "=\"Chiudi\"", "Chiudi"},
      {"escapes", kFirstLine + "\n" + k + "=\"a\\nb\\tc\\\\d\\re\"\n", "a\nb\tc\\d\re"},
      {"unknown escape keeps its backslash", kFirstLine + "\n" + k + "=\"C:\\q\"\n", "C:\\q"},
      {"escaped quote, then more text", kFirstLine + "\n" + k + "=\"Say \\\"hi\\\" now\"\n",
       "Say \"hi\" now"},
      {"value ends at the last quote", kFirstLine + "\n" + k + "=\"x\" note \"y\" tail\n", "x\" note \"y"},
      {"empty value", kFirstLine + "\n" + k + "=\"\"\n", ""},
      {"the first entry wins", kFirstLine + "\n" + k + "=\"one\"\n" + k + "=\"two\"\n", "one"},
      {"blank lines between", kFirstLine + "\n\n\n\r\n" + k + "=\"Zu\"\n", "Zu"},
      {"missing closing quote: the rest of the line", kFirstLine + "\n" + k + "=\"Zu\nnext\n", "Zu"},
      {"escape at the end of the block", kFirstLine + "\n" + k + "=\"Zu\\", "Zu\\"},
      {"a backslash before a line end stays", kFirstLine + "\n" + k + "=\"a\\\nb\"\n", "a\\"},
      {"no entries", kFirstLine + "\n# only a comment\n\n", "Close"},
      {"a line with a key in capitals is skipped", kFirstLine + "\n" + "28968711" + "=\"ok\"\n" + "ABCDEF12=\"no\"\n", "ok"},
      {"key not at the line's start", kFirstLine + "\n " + k + "=\"Zu\"\n", "Close"},
      {"no quote after =", kFirstLine + "\n" + k + "=Zu\n", "Close"},
      {"key alone on the last line", kFirstLine + "\n" + k, "Close"},
      {"an entry as the very first line matches", k + "=\"Zu\"\n", "Zu"},
      {"zero byte ends the block", kFirstLine + "\n" + std::string(1, '\0') + k + "=\"Zu\"\n", "Close"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Each call replaces the previous case's block; no FreeCatalogue is needed between cases.
    UseBlock(c.block);
    // A block counts as loaded even when it yields no entry, as in the cases that fall back to
    // "Close".
    EXPECT_TRUE(HasCatalogue());
    EXPECT_EQ(c.expected, Lookup("Close"));
    EXPECT_EQ("Open", Lookup("Open"));  // no entry: the text itself
  }
}

// The key is compared byte for byte against lowercase hex, so the same digits in capitals are a
// different key.
TEST_F(CatalogueTest, KeysWithCapitalsNeverMatch) {
  std::string k = Key("Cancel", "STARTDLG", kCatalogueDialog);
  std::string upper = k;
  for (char& c : upper) c = char(toupper(c));
  // If the key had no letters, the uppercase copy would equal it and the test would prove nothing.
  ASSERT_NE(k, upper) << "pick a text whose key has letters";
  UseBlock(kFirstLine + "\n" + upper + "=\"Abbrechen\"\n");
  EXPECT_EQ("Cancel", Lookup("Cancel", "STARTDLG", kCatalogueDialog));
}

// The same text gives three different keys here: dialog STARTDLG, dialog LICENSEDLG (which has no
// entry) and the string kind. Each lookup finds only its own value.
TEST_F(CatalogueTest, KindAndContextAreKeptApart) {
  UseBlock(kFirstLine + "\n" + Key("Cancel", "STARTDLG", kCatalogueDialog) + "=\"Abbrechen\"\n" +
           Key("Cancel") + "=\"Abbruch\"\n");
  EXPECT_EQ("Abbrechen", Lookup("Cancel", "STARTDLG", kCatalogueDialog));
  EXPECT_EQ("Cancel", Lookup("Cancel", "LICENSEDLG", kCatalogueDialog));
  EXPECT_EQ("Abbruch", Lookup("Cancel"));
}

TEST_F(CatalogueTest, LongValuesAreCutToTheBufferAndTheLastLineTo255) {
  std::string k = Key("Close");
  std::string value(3000, 'v');
  UseBlock(kFirstLine + "\n" + k + "=\"" + value + "\"\n");
  // The value holds 3000 'v'. A size of 256 gives 255 of them plus the terminator, 1024 gives
  // 1023, and 1 leaves room for the terminator only.
  EXPECT_EQ(std::string(255, 'v'), Lookup("Close", nullptr, kCatalogueString, 256));
  EXPECT_EQ(std::string(1023, 'v'), Lookup("Close", nullptr, kCatalogueString, 1024));
  EXPECT_EQ("", Lookup("Close", nullptr, kCatalogueString, 1));
  // A last line without a line end gives at most 255 bytes, then the cut at its
  // last quote.
  UseBlock(kFirstLine + "\n" + k + "=\"" + value + "\"");
  EXPECT_EQ(std::string(255, 'v'), Lookup("Close", nullptr, kCatalogueString, 1024));
  // The 400 'w' after the closing quote push the line past the 255-byte cut. The last quote in the
  // kept part still follows the 100 'v', so only those come back.
  UseBlock(kFirstLine + "\n" + k + "=\"" + std::string(100, 'v') + "\"" + std::string(400, 'w'));
  EXPECT_EQ(std::string(100, 'v'), Lookup("Close"));
}

TEST_F(CatalogueTest, ABlockEndsAfter65536Bytes) {
  std::string k = Key("Close"), m = Key("Open");
  std::string head = kFirstLine + "\n" + k + "=\"early\"\n";
  // The filler line is "#", then size minus head minus 2 dots, then "\n", so head plus filler is
  // exactly kCatalogueMaxBlock bytes. The "Open" entry therefore starts at the first byte past the
  // limit.
  std::string filler = "#" + std::string(kCatalogueMaxBlock - head.size() - 2, '.') + "\n";
  std::string block = head + filler + m + "=\"late\"\n";
  ASSERT_GT(block.size(), size_t(kCatalogueMaxBlock));
  UseBlock(block);
  EXPECT_EQ("early", Lookup("Close"));
  EXPECT_EQ("Open", Lookup("Open"));
}

// The text and the output share one buffer. An entry overwrites it, and with no entry the text is
// left as it was.
TEST_F(CatalogueTest, LookupInPlaceKeepsTheTextWithoutAnEntry) {
  UseBlock(kFirstLine + "\n" + Key("Close") + "=\"Zu\"\n");
  char buffer[256] = "Close";
  LookupText(buffer, buffer, sizeof buffer, nullptr, kCatalogueString);
  EXPECT_STREQ("Zu", buffer);
  strcpy(buffer, "Open");
  LookupText(buffer, buffer, sizeof buffer, nullptr, kCatalogueString);
  EXPECT_STREQ("Open", buffer);
}

// A dialog's size entry is keyed by an empty text in its context. As the cases show, a missing
// part reads as 0, text after a number is ignored, a value without '*' leaves both at 100, and an
// oversized width is clamped to kCatalogueMaxPercent.
TEST_F(CatalogueTest, SizeEntriesAndDirection) {
  const struct {
    const char* value;
    int width, height;
  } kCases[] = {
      {"120*110", 120, 110}, {"80*100 wider", 80, 100}, {"150", 100, 100},   {"*", 0, 0},
      {"x*50", 0, 50},       {"99999999999*7", kCatalogueMaxPercent, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    UseBlock(kFirstLine + "\n" + Key("", "STARTDLG", kCatalogueDialog) + "=\"" + c.value + "\"\n");
    // Starting at -1 makes any output CatalogueScale left unwritten fail the checks.
    int w = -1, h = -1;
    CatalogueScale("STARTDLG", &w, &h);
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
    CatalogueScale("LICENSEDLG", &w, &h);
    EXPECT_EQ(100, w);
    EXPECT_EQ(100, h);
  }
  // Right-to-left is set only by a value of exactly "RTL" under the key of text "LTR" in context
  // "LTR"; a trailing space already turns it off. After FreeCatalogue there is no direction, no
  // catalogue and no translation.
  std::string direction = Key("LTR", "LTR", kCatalogueDialog);
  UseBlock(kFirstLine + "\n" + direction + "=\"RTL\"\n");
  EXPECT_TRUE(CatalogueRtl());
  UseBlock(kFirstLine + "\n" + direction + "=\"RTL \"\n");
  EXPECT_FALSE(CatalogueRtl());
  FreeCatalogue();
  EXPECT_FALSE(CatalogueRtl());
  EXPECT_FALSE(HasCatalogue());
  EXPECT_EQ("Close", Lookup("Close"));
}

// The first entry translates kTextExtracting. kTextSkipping has none and keeps its built-in text.
// The entry keyed by Key("") is what kTextSecurityFailed shows. Once the catalogue is freed, that
// id gives an empty string.
TEST_F(CatalogueTest, LoadTextPassesStringTableTextsThroughIt) {
  UseBlock(kFirstLine + "\n" + Key("Extracting %s") + "=\"Entpacke %s\"\n" + Key("") +
           "=\"Sicherheitsdaten nicht gesetzt: %s\"\n");
  EXPECT_STREQ("Entpacke %s", LoadText(kTextExtracting));
  EXPECT_STREQ("Skipping %s", LoadText(kTextSkipping));
  // Ids without a text of their own show only what a catalogue gives the empty text.
  EXPECT_STREQ("Sicherheitsdaten nicht gesetzt: %s", LoadText(kTextSecurityFailed));
  FreeCatalogue();
  EXPECT_STREQ("Extracting %s", LoadText(kTextExtracting));
  EXPECT_STREQ("", LoadText(kTextSecurityFailed));
}

// The result is the block start's offset, -1 when none is found, and -2 when the archive's marker
// comes before it. Ten spaces followed by the block line put its start inside the last 16 bytes,
// where it is not found. "**" alone is not enough to count as a start.
TEST_F(CatalogueTest, FindsTheBlockStartOnlyBeforeTheArchive) {
  std::string marker = "Zub";
  marker += "!\x1a\x07";  // the first six bytes of the archive's marker
  const struct {
    const char* label;
    std::string bytes;
    int expected;
  } kCases[] = {
      {"at the start", kFirstLine + std::string(20, '\n'), 0},
      {"after module bytes", "MZ\x90" + kFirstLine + std::string(20, '\n'), 3},
      {"archive first", "ab" + marker + std::string(10, 'x') + kFirstLine + std::string(20, '\n'), -2},
      {"two asterisks only", "**" + std::string(30, 'm'), -1},
      {"within the last 16 bytes", std::string(10, ' ') + kFirstLine, -1},
      {"nothing", std::string(100, 'x'), -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, FindCatalogueStart(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                             int(c.bytes.size())));
  }
  // CatalogueStartBytes fills kCatalogueStartLength bytes and a terminator, which must match that
  // many leading bytes of the block's first line.
  char start[kCatalogueStartLength + 1];
  CatalogueStartBytes(start);
  EXPECT_EQ(kFirstLine.substr(0, 13), start);
}

// The file is filler, then the block ended by a zero byte, then the archive marker. The offsets
// assume the search reads 8192-byte windows that step by 8192 - 16. So a start at 8190 straddles
// the first window's end and is still found, while one past 64 windows is not. A case that is not
// found also shows a failed load leaves no catalogue from the case before it.
TEST_F(CatalogueTest, LoadsFromAFileAcrossSearchWindows) {
  test::TempDir dir;
  std::string entry = Key("Close") + "=\"Zu\"\n";
  std::string marker = "Zub";
  marker += "!\x1a\x07";
  marker += '\0';
  const struct {
    const char* label;
    size_t offset;       // where the block starts
    bool archiveBefore;  // the archive's marker comes first
    bool found;
  } kCases[] = {
      {"right at the start", 0, false, true},
      {"across the first window's end", 8190, false, true},
      {"in the 64th window", 63 * (8192 - 16) + 100, false, true},
      {"beyond 64 windows", 64 * 8192 + 100, false, false},
      {"after the archive", 5000, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string bytes(c.offset, '\x90');
    // This puts the archive's marker at byte 100, well before the block at 5000, so the search
    // stops there.
    if (c.archiveBefore) bytes.replace(100, marker.size(), marker);
    bytes += kFirstLine + "\n" + entry + std::string(1, '\0') + marker + std::string(64, 'a');
    ASSERT_TRUE(test::WriteFile(dir.Sys("setup.run"), bytes));
    EXPECT_EQ(c.found, LoadCatalogue(dir.Path("setup.run").c_str()));
    EXPECT_EQ(c.found ? "Zu" : "Close", Lookup("Close"));
  }
  EXPECT_FALSE(LoadCatalogue(dir.Path("missing.run").c_str()));
  EXPECT_FALSE(HasCatalogue());
}

// A name without a directory is looked up next to the running executable, found through
// /proc/self/exe. The process id in the name keeps concurrent test runs from sharing the file.
TEST_F(CatalogueTest, ABareNameIsLookedForBesideTheProgram) {
  char self[4096];
  // readlink writes no terminator; one byte is held back so the next line can add it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string name = "catalogue-test-" + std::to_string(getpid()) + ".msg";
  std::string beside = std::string(self).substr(0, std::string(self).rfind('/') + 1) + name;
  ASSERT_TRUE(test::WriteFile(beside, kFirstLine + "\n" + Key("Close") + "=\"Zu\"\n"));
  EXPECT_TRUE(LoadCatalogue(name.c_str()));
  EXPECT_EQ("Zu", Lookup("Close"));
  unlink(beside.c_str());
  // Once the file beside the executable is removed, the bare name no longer loads.
  EXPECT_FALSE(LoadCatalogue(name.c_str()));
}

// A whole run in-process: the log lines of an installer carrying a catalogue.
TEST(CatalogueRun, TheLogShowsTheCatalogueTexts) {
  // The whole installer is set up in-process: module bytes, the catalogue block ended by a zero
  // byte, then an archive with one stored file. The log line must come out translated with the
  // file's name filled in.
  test::TempDir dir;
  // Run state and errors are process-wide, so they are reset before the run and again after it.
  ResetSfxState();
  runStatus.runState = Running;
  ResetErrors();
  char savedCwd[4096];
  // The run changes the working directory, so the current one is saved here and restored once the
  // run is done.
  ASSERT_NE(nullptr, getcwd(savedCwd, sizeof savedCwd));
  MemoryEntry file = StoredEntry("readme.txt", {'h', 'i'});
  std::vector<uint8_t> archive = BuildArchive({}, {file});
  std::string bytes = "\x7F" "ELF stand-in" + std::string(3000, '\x90') + kFirstLine + "\n" +
                      Key("Extracting %s") + "=\"Entpacke %s\"\n" + std::string(1, '\0');
  bytes.append(archive.begin(), archive.end());
  ASSERT_TRUE(test::WriteFile(dir.Sys("setup.run"), bytes));
  std::string destination = dir.Path("dest");
  HeadlessAnswers answers;
  answers.destination = destination.c_str();
  HeadlessFrontEnd front(answers);
  EXPECT_EQ(0, RunModule("\"setup.run\"", dir.Path("setup.run").c_str(), &front));
  EXPECT_EQ("  Entpacke readme.txt\n", std::string(front.log.Data(), size_t(front.log.Size())));
  EXPECT_EQ("hi", test::ReadFile(dir.Sys("dest/readme.txt")));
  // Restores the directory, front end, hooks, errors, catalogue and state, so later tests in the
  // process start clean.
  EXPECT_EQ(0, chdir(savedCwd));
  SetFrontEnd(nullptr);
  SetRunHooks(nullptr);
  ResetErrors();
  FreeCatalogue();
  ResetSfxState();
}

}  // namespace
