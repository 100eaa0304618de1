// The run sequence: the command line, the module run from start to exit code
// with the headless front end on installer files made with the writer, the log
// operations and texts of the start window, and the plain-text rendering.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_driver.h"
#include "platform/error.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "ui/html_text.h"
#include "ui/log.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"
#include "ui/texts.h"
#include "zubpak/format/memory_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ParseCommandLine and RunModule write into the global sfx and runStatus, so every test and every
// table case starts from cleared state.
void ClearRunState() {
  ResetSfxState();
  runStatus.runState = Running;
}

// ---------------------------------------------------------------------------
// Command line

TEST(CommandLine, TailAndSilentSwitch) {
  // The silent switch counts only as a whole word: s or S after a minus sign that follows a space,
  // or after a slash anywhere, outside quotes. The tail is everything after the program name.
  const struct {
    const char* line;
    bool silent;
    const char* tail;
  } kCases[] = {
      {"setup.exe -s", true, " -s"},
      {"setup.exe -S", true, " -S"},
      {"setup.exe -silent", false, " -silent"},
      {"setup.exe -s2", false, " -s2"},
      {"setup.exe x-s", false, " x-s"},          // a minus sign only after a space
      {"setup.exe a/s", true, " a/s"},           // a slash anywhere
      {"setup.exe /s x", true, " /s x"},
      {"setup.exe \"-s\"", false, " \"-s\""},    // inside quotes
      {"setup.exe \"a b\" -s", true, " \"a b\" -s"},
      {"setup.exe \"open -s", false, " \"open -s"},
      {"setup.exe \"x\"-s", false, " \"x\"-s"},
      {"\"C:\\Program Files\\setup.exe\" /s", true, " /s"},
      {"\"C:\\Program Files\\setup.exe -s", false, ""},  // the program name never ends
      {"\"setup\"-s", false, ""},                          // nothing after the name starts a tail
      {"setup.exe", false, ""},
      {"setup.exe    ", false, ""},                        // only spaces
      {"setup.exe /opt=1 -s", true, " /opt=1 -s"},
      {"C:/tools/setup.exe -s", true, "/tools/setup.exe -s"},  // the first slash starts the tail
      {"setup.exe\t-s", false, ""},                         // a tab is not a space
  };
  // The globals keep what the last parse set, so each case clears them first.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    ClearRunState();
    ParseCommandLine(c.line);
    EXPECT_EQ(c.silent, sfx.silentSwitch);
    // silentMode follows the switch, as 1 or 0.
    EXPECT_EQ(c.silent ? 1 : 0, sfx.silentMode);
    EXPECT_STREQ(c.tail, sfx.commandTail);
  }
}

TEST(CommandLine, LongTailIsCutWithoutOverflow) {
  ClearRunState();
  // The line is three times the tail buffer, so the parse must cut it.
  std::string line = "setup.exe " + std::string(3 * kNarrowMax, 'x') + " -s";
  ParseCommandLine(line.c_str());
  // The tail is cut to kNarrowMax - 1 characters, which leaves room for the terminator. The -s at
  // the end is lost.
  EXPECT_EQ(size_t(kNarrowMax - 1), strlen(sfx.commandTail));
  EXPECT_EQ(' ', sfx.commandTail[0]);
}

// The program name is always quoted. An argument is quoted when it is empty or holds a space or a
// quote, and quotes inside it are doubled. A backslash alone needs no quotes.
TEST(CommandLine, JoiningArgumentsQuotesWhatNeedsIt) {
  const struct {
    std::vector<const char*> args;
    const char* line;
    bool silent;
  } kCases[] = {
      {{"/usr/bin/setup.run"}, "\"/usr/bin/setup.run\"", false},
      {{"setup", "-s"}, "\"setup\" -s", true},
      {{"/opt/my app/setup", "/S"}, "\"/opt/my app/setup\" /S", true},
      {{"setup", "x -s"}, "\"setup\" \"x -s\"", false},  // one argument: the switch is inside quotes
      {{"setup", "", "-s"}, "\"setup\" \"\" -s", true},
      {{"setup", "say \"hi\"", "-s"}, "\"setup\" \"say \"\"hi\"\"\" -s", true},
      {{"setup", "a\"b"}, "\"setup\" \"a\"\"b\"", false},
      {{"setup", "back\\slash"}, "\"setup\" back\\slash", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<char*> argv;
    // JoinCommandLine takes argv as char**, like main does, so the literals are cast.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    char out[256];
    ASSERT_TRUE(JoinCommandLine(int(argv.size()), argv.data(), out, sizeof out));
    EXPECT_STREQ(c.line, out);
    ClearRunState();
    // Feeding the joined line back checks that quoting keeps a -s inside an argument from counting
    // as the switch.
    ParseCommandLine(out);
    EXPECT_EQ(c.silent, sfx.silentSwitch);
  }
}

TEST(CommandLine, JoiningIntoATooSmallBufferFails) {
  char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("arg")};
  char out[16];
  // "\"prog\" arg" is 10 characters, so 11 bytes is the smallest size that succeeds.
  EXPECT_TRUE(JoinCommandLine(2, argv, out, 11));  // "prog" arg and the terminator
  EXPECT_STREQ("\"prog\" arg", out);
  memset(out, 'x', sizeof out);
  // Filling with x shows what a failing join touches.
  EXPECT_FALSE(JoinCommandLine(2, argv, out, 10));
  EXPECT_EQ(9u, strlen(out));
  // The failed join leaves 9 characters and a terminator, and writes nothing at or past the size
  // it was given.
  EXPECT_EQ('x', out[10]);
}

// ---------------------------------------------------------------------------
// The module run

class RunModuleTest : public ::testing::Test {
 protected:
  // Some tests and runs change the working folder, so it is saved here and restored in TearDown.
  void SetUp() override {
    ClearRunState();
    ResetErrors();
    ASSERT_NE(nullptr, getcwd(savedCwd_, sizeof savedCwd_));
  }
  void TearDown() override {
    EXPECT_EQ(0, chdir(savedCwd_));
    // The fixture's front end dies with the fixture, so the global registrations are cleared
    // first.
    SetFrontEnd(nullptr);
    SetRunHooks(nullptr);
    ResetErrors();
    ClearRunState();
  }

  // An installer: module bytes (anything without the marker) and the archive.
  std::string Installer(const Bytes& archive) {
    // The archive is appended after these module bytes, so the run has to find it past them.
    std::string bytes = "\x7F" "ELF a stand-in for the module's image" + std::string(3000, '\x90');
    bytes.append(archive.begin(), archive.end());
    EXPECT_TRUE(test::WriteFile(dir_.Sys("setup.run"), bytes));
    return dir_.Path("setup.run");
  }
  // Each run gets a new front end, so Log and Messages always show the latest run.
  int Run(const Bytes& archive, const HeadlessAnswers& answers, const char* commandLine = "\"setup.run\"") {
    front_ = std::make_unique<HeadlessFrontEnd>(answers);
    std::string own = Installer(archive);
    return RunModule(commandLine, own.c_str(), front_.get());
  }
  // The answers hold only a pointer to the path, so the string is kept in the fixture for as long
  // as the run uses it.
  HeadlessAnswers InstallInto(const std::string& programPath) {
    destination_ = programPath;
    HeadlessAnswers a;
    a.destination = destination_.c_str();
    return a;
  }
  // Copies the log by its size, without relying on a terminator.
  std::string Log() const { return std::string(front_->log.Data(), size_t(front_->log.Size())); }
  std::string Messages() const { return std::string(front_->messages.Data(), size_t(front_->messages.Size())); }

  test::TempDir dir_;
  std::unique_ptr<HeadlessFrontEnd> front_;
  std::string destination_;
  char savedCwd_[4096];
};

// Uses a default main header.
Bytes Archive(const std::vector<MemoryEntry>& entries) { return BuildArchive({}, entries); }
MemoryEntry File(const std::string& name, const std::string& data) {
  return StoredEntry(name, Bytes(data.begin(), data.end()));
}
// Flipping one bit guarantees the stored CRC no longer matches the data.
MemoryEntry BadCrc(MemoryEntry e) {
  e.header.dataCrc ^= 1;
  return e;
}
// Only the method changes; the data stays stored as it was.
MemoryEntry UnknownMethod(MemoryEntry e) {
  e.header.minVersion = 20;
  e.header.method = 0x33;
  return e;
}

TEST_F(RunModuleTest, InstallExtractsIntoANewDestinationAndEndsWith0) {
  // The destination is given with a backslash and does not exist yet, and the run creates dest/sub
  // with it.
  int code = Run(Archive({File("app/readme.txt", "hello")}), InstallInto(dir_.Path("dest\\sub")));
  EXPECT_EQ(0, code);
  EXPECT_EQ("hello", test::ReadFile(dir_.Sys("dest/sub/app/readme.txt")));
  EXPECT_EQ("  Extracting app\\readme.txt\n", Log());
  EXPECT_EQ("", Messages());
  EXPECT_EQ(1, front_->endResult);
  EXPECT_EQ(1, front_->textsShown);  // the default text
  EXPECT_EQ(Closed, runStatus.runState);
}

// The switch skips the window: no text is shown and the files go into the current folder.
TEST_F(RunModuleTest, SilentSwitchInstallsIntoTheCurrentFolderWithoutTheUser) {
  ASSERT_EQ(0, mkdir(dir_.Sys("here").c_str(), 0755));
  ASSERT_EQ(0, chdir(dir_.Sys("here").c_str()));
  HeadlessAnswers nobody;
  nobody.install = false;  // the user never presses Install
  EXPECT_EQ(0, Run(Archive({File("a.txt", "a")}), nobody, "\"setup.run\" -s"));
  EXPECT_EQ("a", test::ReadFile(dir_.Sys("here/a.txt")));
  EXPECT_EQ(0, front_->textsShown);
  EXPECT_EQ(1, front_->endResult);
}

TEST_F(RunModuleTest, CancelBeforeInstallEndsWith255) {
  HeadlessAnswers cancel = InstallInto(dir_.Path("dest"));
  cancel.install = false;
  EXPECT_EQ(255, Run(Archive({File("a.txt", "a")}), cancel));
  // Cancel before Install leaves the destination uncreated.
  EXPECT_FALSE(test::Exists(dir_.Sys("dest")));
  EXPECT_EQ(0, front_->endResult);
  EXPECT_EQ("", Log());
}

// The closing message depends on the exit code: 3 gives the corrupt summary, 9 the create summary,
// and any other error code the general one.
TEST_F(RunModuleTest, ErrorsEndWithASummaryChosenByTheExitCode) {
  const std::string kCorrupt =
      "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation\n";
#ifdef _WIN32
  const std::string kCreate =
      "Some files could not be created.\nPlease close all applications, reboot Windows and restart this "
      "installation\n";
#else  // the Linux build names no Windows
  const std::string kCreate =
      "Some files could not be created.\nPlease close all applications and restart this installation\n";
#endif
  const std::string kOther =
      "Errors encountered while performing the operation\nLook at the messages above for more details\n";
  // summary is a reference to one of the strings above, which outlive the table.
  const struct {
    const char* label;
    Bytes archive;
    int code;
    const std::string& summary;
  } kCases[] = {
      {"CRC error", Archive({BadCrc(File("a.txt", "a")), File("b.txt", "b")}), 3, kCorrupt},
      {"create error", Archive({File("x", "file"), File("x/f.txt", "f")}), 9, kCreate},
      {"unknown method", Archive({UnknownMethod(File("p.bin", "p")), File("b.txt", "b")}), 1, kOther},
      {"the last code decides", Archive({BadCrc(File("a.txt", "a")), File("x", "f"), File("x/y", "y")}), 9,
       kCreate},
  };
  // Each case installs into its own destination folder, so earlier files cannot cause or hide an
  // error.
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // A previous run may have left the working folder elsewhere, so each case goes back first.
    ClearRunState();
    EXPECT_EQ(0, chdir(savedCwd_));
    EXPECT_EQ(c.code, Run(c.archive, InstallInto(dir_.Path("dest" + std::to_string(n++)))));
    EXPECT_EQ(c.summary, Messages());
    EXPECT_TRUE(runStatus.finished);
    EXPECT_EQ(1, front_->endResult);  // Close, after the log was read
    EXPECT_GT(runStatus.errorCount, 0);
  }
}

TEST_F(RunModuleTest, InaccessibleDestinationEndsWith1) {
  ASSERT_TRUE(test::WriteFile(dir_.Sys("file.txt"), "not a folder"));
  // The destination lies beneath a regular file, so it cannot be created or entered.
  std::string destination = dir_.Path("file.txt\\sub");
  EXPECT_EQ(1, Run(Archive({File("a.txt", "a")}), InstallInto(destination)));
  EXPECT_EQ("\"" + destination + "\"\nfolder is not accessible\n", Messages());
  EXPECT_EQ(1, runStatus.errorCount);
  EXPECT_EQ(0, front_->endResult);
  EXPECT_EQ("", Log());
}

TEST_F(RunModuleTest, DamagedMainHeaderLogsAtStartAndStillInstalls) {
  MainHeaderSpec main;
  main.breakCrc = true;
  int code = Run(BuildArchive(main, {File("a.txt", "a")}), InstallInto(dir_.Path("dest")));
  // Reading the comment logs two lines, so the default text is not shown; the
  // extraction reports the header again and goes on.
  EXPECT_EQ(0, front_->textsShown);
  // The header error is logged twice, once while reading the comment and once during extraction,
  // and the file is still extracted.
  EXPECT_EQ("E The archive header is corrupt\nE The archive is either in unknown format or damaged\n"
            "E The archive header is corrupt\n  Extracting a.txt\n",
            Log());
  EXPECT_EQ("a", test::ReadFile(dir_.Sys("dest/a.txt")));
  EXPECT_EQ(0, code);
  EXPECT_EQ("Errors encountered while performing the operation\nLook at the messages above for more "
            "details\n",
            Messages());
}

TEST_F(RunModuleTest, CancelInTheReplaceQuestionEndsWith255AfterTheLogWasShown) {
  ASSERT_EQ(0, mkdir(dir_.Sys("dest").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(dir_.Sys("dest/a.txt"), "old"));
  HeadlessAnswers cancel = InstallInto(dir_.Path("dest"));  // no replace answers: Cancel
  // The run ends the process with 255 instead of returning, so it runs in a death-test child. The
  // file check after it sees the unchanged original in this process.
  EXPECT_EXIT(Run(Archive({File("a.txt", "new")}), cancel), testing::ExitedWithCode(255), "");
  EXPECT_EQ("old", test::ReadFile(dir_.Sys("dest/a.txt")));
}

TEST_F(RunModuleTest, FatalStopBeforeAnythingWasLoggedEndsWithoutWaiting) {
  // Encrypted headers and no password: reading the comment stops the run
  // before the window has anything to show.
  MainHeaderSpec main;
  main.flags = kMainHeadersEncrypted;
  Bytes archive = BuildArchive(main, {}, false);
  // Appends 64 bytes of 0x55 after the archive built without an end block.
  archive.insert(archive.end(), 64, 0x55);
  EXPECT_EXIT(Run(archive, InstallInto(dir_.Path("dest"))), testing::ExitedWithCode(255), "");
  EXPECT_FALSE(test::Exists(dir_.Sys("dest")));
}

// What the module's hooks do with the reports of the bottom layer (file errors):
// a line and a count while running; nothing after Cancel, and nothing for a
// report without text (a seek failure ends the run without a line). The hooks
// stay registered after the run.
TEST_F(RunModuleTest, BottomLayerReportsGoToTheLog) {
  // A full run registers the hooks; they are used after the run has ended.
  ASSERT_EQ(0, Run(Archive({File("a.txt", "a")}), InstallInto(dir_.Path("dest"))));
  RunHooks* hooks = GetRunHooks();
  ClearRunState();
  front_->log.Clear();
  hooks->ReportLine("Cannot create x.txt");
  EXPECT_EQ("E Cannot create x.txt\n", Log());
  EXPECT_EQ(1, runStatus.errorCount);
  // After Cancel, reports are neither counted nor written.
  runStatus.runState = Cancelled;
  hooks->ReportLine("Cannot create y.txt");
  EXPECT_EQ(1, runStatus.errorCount);
  EXPECT_FALSE(hooks->IsRunning());
  hooks->ReportLineAlways("Not enough memory");  // shown whatever the state
  EXPECT_EQ("E Cannot create x.txt\nE Not enough memory\n", Log());
}

TEST_F(RunModuleTest, BottomLayerReportWithoutTextWritesNothing) {
  ASSERT_EQ(0, Run(Archive({File("a.txt", "a")}), InstallInto(dir_.Path("dest"))));
  RunHooks* hooks = GetRunHooks();
  ClearRunState();
  front_->log.Clear();
  // An empty report adds no line and no count.
  hooks->ReportLine("");
  EXPECT_EQ("", Log());
  EXPECT_EQ(0, runStatus.errorCount);
}

// The Linux build words the pieces for the terminal (a prompt and Enter, no
// buttons, no doubled breaks between the items); the Windows wording is the
// other build's, and the last two pieces are shared.
TEST(StartWindowTexts, DefaultTextPieces) {
  // Ids 150 to 155 are the six pieces of the default text, in order.
  const char* kLinux[] = {
      "<ul><li>Press <b>Enter</b> at the destination prompt",
      "to install into the folder shown there.",
      "To install elsewhere, type another folder",
      "first.</li>",
      "<lI>If the destination folder does not exist, it will be",
      "created automatically before extraction.</lI></ul>",
  };
  // A null entry means the other build has no own text for that id.
  const char* kWindows[] = {
      "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>",
      "<li>Use <b>Browse</b> button to select the destination",
      "folder from the folders tree. It can be also entered",
      "manually.</lI><br><br>",
      nullptr,
      nullptr,
  };
  std::string text;
  for (int id = 150; id <= 155; ++id) {
    EXPECT_STREQ(kLinux[id - 150], LoadText(id)) << id;
    if (kWindows[id - 150] != nullptr) EXPECT_STREQ(kWindows[id - 150], OtherBuildText(id)) << id;
    else EXPECT_EQ(nullptr, OtherBuildText(id)) << id;
    // The pieces joined with spaces must still form HTML and hold no line breaks.
    text += std::string(" ") + LoadText(id);
  }
  EXPECT_TRUE(IsHtml(text.c_str()));
  EXPECT_EQ(std::string::npos, text.find("<br>"));
  // An unknown id gives an empty string, not a null pointer.
  EXPECT_STREQ("", LoadText(99));
}

// ---------------------------------------------------------------------------
// Log operations

class LogOperationsTest : public ::testing::Test {
 protected:
  // Registers this fixture's front end, so the log calls below write into front_.
  void SetUp() override {
    ClearRunState();
    SetFrontEnd(&front_);
  }
  void TearDown() override {
    SetFrontEnd(nullptr);
    ClearRunState();
  }
  std::string Log() const { return std::string(front_.log.Data(), size_t(front_.log.Size())); }

  HeadlessFrontEnd front_{HeadlessAnswers{}};
};

// The percentage truncates and never goes above 100, and a zero total gives 0. With a total of
// 0x100000064, only the low 32 bits (100) count, so 50 done is 50 percent.
TEST_F(LogOperationsTest, ProgressPercentages) {
  const struct {
    int64_t total, done;
    int percent;
  } kCases[] = {
      {0, 0, 0},
      {0, 5000, 0},
      {10, 20, 100},
      {3, 1, 33},
      {1000000, 999999, 99},
      {4000000000, 3000000000, 75},  // the product needs more than 32 bits
      {0x100000064, 50, 50},         // the low 32 bits of the counts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
    EXPECT_EQ(c.percent, ProgressPercent(c.total, c.done));
    // Reset to -1 so the check proves Progress itself wrote the value.
    front_.lastPercent = -1;
    int pumps = front_.pumps;
    Progress(c.total, c.done);
    EXPECT_EQ(c.percent, front_.lastPercent);
    // Each Progress call pumps the front end exactly once.
    EXPECT_EQ(pumps + 1, front_.pumps);
  }
}

TEST_F(LogOperationsTest, HalfOfFourMillionIsFiftyPercent) {
  EXPECT_EQ(50, ProgressPercent(4000000, 2000000));
}

TEST_F(LogOperationsTest, LinesErrorsAndTheRunState) {
  EXPECT_FALSE(runStatus.logMode);
  // The first report switches the window to log mode. The name goes in as an argument and is never
  // used as a format.
  ReportMessage(LoadText(kTextCrcFailed), "100%s.txt");  // the name is not a template
  EXPECT_TRUE(runStatus.logMode);
  LogError(nullptr);           // only counts
  LogError("");                // nothing
  ReportMessage("");           // nothing
  WriteMessageLine("50% of %s done");
  LogLine(LoadText(kTextExtractingFrom), "vol.z01");
  EXPECT_TRUE(FileNotice("a.txt", false));
  EXPECT_TRUE(FileNotice("b.txt", true));
  // The two counted errors come from the CRC report and from LogError(nullptr). Error lines start
  // with "E ", other lines with two spaces.
  EXPECT_EQ(2, runStatus.errorCount);
  EXPECT_EQ("E CRC failed in 100%s.txt\n  50% of %s done\n  Extracting from vol.z01\n  Extracting a.txt\n"
            "  Skipping b.txt\n",
            Log());

  // After Cancel, reported messages are neither shown nor counted, and the
  // per-file notice tells the extraction to stop.
  front_.log.Clear();
  // Cancelled and Closed both count as stopped.
  for (RunState state : {Cancelled, Closed}) {
    runStatus.runState = state;
    ReportMessage(LoadText(kTextCrcFailed), "late.txt");
    EXPECT_FALSE(FileNotice("c.txt", false));
  }
  EXPECT_EQ(2, runStatus.errorCount);
  EXPECT_EQ(std::string::npos, Log().find("late.txt"));
}

// LoadText returns one of eight buffers in turn, so a pointer stays valid until eight more loads
// have happened.
TEST_F(LogOperationsTest, EightTextBuffersInRotation) {
  const char* first = LoadText(kTextExtracting);
  std::vector<const char*> kept = {first};
  for (int i = 0; i < 7; ++i) kept.push_back(LoadText(kTextSkipping));
  EXPECT_STREQ("Extracting %s", first);  // still valid after seven more
  for (size_t i = 1; i < kept.size(); ++i) EXPECT_NE(first, kept[i]);
  const char* ninth = LoadText(kTextClose);
  // The ninth load reuses the first buffer and overwrites its text with "Close".
  EXPECT_EQ(first, ninth);
  EXPECT_STREQ("Close", first);
}

// ---------------------------------------------------------------------------
// Plain-text rendering

TEST(HtmlText, IsHtmlNeedsAClosingTagOfAtMost19Characters) {
  // Text counts as HTML only when some "<" is followed by "/" and then by ">" within 19 characters
  // of that "<".
  const struct {
    const char* text;
    bool html;
  } kCases[] = {
      {"a</b>", true},
      {"</>", true},
      {"<b>bold, never closed", false},
      {"</" "xxxxxxxxxxxxxxxxx>", true},   // ">" 19 characters after the "<"
      {"</" "xxxxxxxxxxxxxxxxxx>", false},  // 20
      {"a </", false},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.html, IsHtml(c.text)) << c.text;
}

// Block tags become blank lines and BR a line break. Entities up to ";" are dropped, line ends
// become spaces and runs of spaces fold. Style blocks are dropped, and an unclosed tag ends the
// text.
TEST(HtmlText, PlainRendering) {
  const struct {
    const char* text;
    const char* plain;
  } kCases[] = {
      {"x</p>y", "x\r\n\r\ny"},
      {"<B>a&amp;b</b>", "ab"},                       // entities dropped
      {"<i>a & b; c</i>", "a c"},                    // an entity is anything up to ";"
      {"<i>a & no semicolon in reach</i>", "a & no semicolon in reach"},
      {"<p>line\r\none</p>", "line one\r\n\r\n"},     // line ends are spaces in HTML
      {"a<BR>b</i>", "a\r\nb"},
      {"a    b", "a b"},                               // runs of spaces fold
      {"plain\r\ntext & more", "plain\r\ntext & more"},  // not HTML: kept
      {"<style>p { x: 1 }</style>shown</b>", "shown"},
      {"<STYLE>never closed", ""},
      {"x<unterminated", "x"},
  };
  for (const auto& c : kCases) {
    // HtmlToPlain returns an array allocated with new[], which the caller frees.
    char* plain = HtmlToPlain(c.text);
    EXPECT_STREQ(c.plain, plain) << c.text;
    // The plain text is never longer than its source.
    EXPECT_LE(strlen(plain), strlen(c.text));
    delete[] plain;
  }
}

// ---------------------------------------------------------------------------
// The run with an installer script (the comment handed to the run directly)

class ScriptedRunTest : public RunModuleTest {
 protected:
  void SetUp() override {
    RunModuleTest::SetUp();
    ASSERT_EQ(0, mkdir(dir_.Sys("tmp").c_str(), 0755));
    // Redirects the temporary folder and the config folder into the test folder, so temp
    // extraction and saved paths stay there.
    setenv("TMPDIR", dir_.Sys("tmp").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.Sys("config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("XDG_CONFIG_HOME");
    RunModuleTest::TearDown();
  }
  int RunScripted(const std::string& script, const Bytes& archive, const HeadlessAnswers& answers,
                  const char* commandLine = "\"setup.run\"") {
    // The script reaches the run as the comment text, in a heap copy.
    sfx.commentText = strdup(script.c_str());
    sfx.commentLength = int(script.size());
    return Run(archive, answers, commandLine);
  }
  // Setup is not waited for outside temporary mode: wait here, with a guard.
  std::string WaitForFile(const std::string& sys) {
    // Waits up to 600 steps of 10 ms, six seconds in all.
    for (int i = 0; i < 600 && !test::Exists(sys); ++i) usleep(10000);
    return test::ReadFile(sys);
  }
  std::string Script(const std::string& lines) { return lines; }
};

// A program that writes its arguments and its folder, then what it found.
MemoryEntry Program(const std::string& name) {
  // The script writes the tail to args.tmp and then renames it, so args.txt appears only once it
  // is complete and a wait never reads half a file.
  MemoryEntry e = File(name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > ../args.tmp\npwd >> ../args.tmp\n"
                             "ls >> ../args.tmp\nmv ../args.tmp ../args.txt\n");
  // An octal file mode: a regular file that is executable.
  e.header.attributes = 0100755;
  return e;
}

TEST_F(ScriptedRunTest, LicenseDeclinedEndsWith255AndExtractsNothing) {
  HeadlessAnswers decline = InstallInto(dir_.Path("dest"));
  decline.acceptLicense = false;
  EXPECT_EQ(255, RunScripted("License=Terms\n{\nDo you agree?\n}\nTempMode\n", Archive({File("a.txt", "a")}),
                             decline));
  EXPECT_EQ(1, front_->licenseShown);
  EXPECT_STREQ("Terms", front_->licenseTitle);
  EXPECT_STREQ("Do you agree?\r\n", front_->licenseText);
  EXPECT_FALSE(test::Exists(dir_.Sys("dest")));
  // A declined license stops the run before any TempMode pass.
  EXPECT_FALSE(test::Exists(dir_.Sys("tmp/ZubSFX0")));  // the TempFolder pass did not run
}

TEST_F(ScriptedRunTest, TitleTextAndPathReachTheWindow) {
  HeadlessAnswers answers;  // the user keeps the offered destination
  // The Path line names this variable between percent signs, and the run expands it.
  setenv("ZUBTEST_ROOT", dir_.Sys().c_str(), 1);
  EXPECT_EQ(0, RunScripted("Title=My App\nText=<b>Hello</b>\nText=again\nPath=%ZUBTEST_ROOT%/offered\n",
                           Archive({File("a.txt", "a")}), answers));
  EXPECT_STREQ("My App", front_->title);
  EXPECT_STREQ("<b>Hello</b><br>again", front_->lastText);
  EXPECT_EQ("a", test::ReadFile(dir_.Sys("offered/a.txt")));
}

TEST_F(ScriptedRunTest, SetupRunsAfterTheWindowWithTheCommandTail) {
  std::string script = "Path=" + dir_.Sys("app") + "\nSetup=./bin/prog.sh first\n";
  HeadlessAnswers nobody;
  nobody.install = false;  // -s installs without the user
  // Setup gets its own argument first, then the command tail split into arguments. It runs in the
  // destination, where ls finds only bin.
  EXPECT_EQ(0, RunScripted(script, Archive({Program("bin/prog.sh"), File("bin/data.txt", "d")}), nobody,
                           "\"setup.run\" -s --flag"));
  EXPECT_EQ("first\n-s\n--flag\n" + dir_.Sys("app") + "\nbin\n", WaitForFile(dir_.Sys("args.txt")));
}

TEST_F(ScriptedRunTest, NoSetupAfterCancelOrErrors) {
  std::string script = "Setup=./bin/prog.sh\n";
  HeadlessAnswers cancel = InstallInto(dir_.Path("dest"));
  cancel.install = false;
  EXPECT_EQ(255, RunScripted(script, Archive({Program("bin/prog.sh")}), cancel));
  ClearRunState();
  EXPECT_EQ(3, RunScripted(script, Archive({Program("bin/prog.sh"), BadCrc(File("x.txt", "x"))}),
                           InstallInto(dir_.Path("dest2"))));
  // Gives any started Setup time to write its output before its absence is checked.
  usleep(300000);
  EXPECT_FALSE(test::Exists(dir_.Sys("args.txt")));
}

TEST_F(ScriptedRunTest, PresetupRunsBeforeAndDeleteCleansTheDestination) {
  ASSERT_EQ(0, mkdir(dir_.Sys("dest").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir_.Sys("dest/old").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(dir_.Sys("dest/old/stale.txt"), "stale"));
  ASSERT_TRUE(test::WriteFile(dir_.Sys("dest/keep.txt"), "keep"));
  ASSERT_TRUE(test::WriteFile(dir_.Sys("dest/pre.sh"), "#!/bin/sh\nls > ../seen.txt\n"));
  ASSERT_EQ(0, chmod(dir_.Sys("dest/pre.sh").c_str(), 0755));
  EXPECT_EQ(0, RunScripted("Presetup=pre.sh\nDelete=old\nDelete=*.sh\n", Archive({File("new.txt", "n")}),
                           InstallInto(dir_.Path("dest"))));
  // Presetup ran before Delete and extraction, so it still saw old and pre.sh but not new.txt.
  EXPECT_EQ("keep.txt\nold\npre.sh\n", test::ReadFile(dir_.Sys("seen.txt")));  // before Delete and extraction
  EXPECT_FALSE(test::Exists(dir_.Sys("dest/old")));
  EXPECT_FALSE(test::Exists(dir_.Sys("dest/pre.sh")));
  EXPECT_EQ("keep", test::ReadFile(dir_.Sys("dest/keep.txt")));
  EXPECT_EQ("n", test::ReadFile(dir_.Sys("dest/new.txt")));
}

TEST_F(ScriptedRunTest, TempModeExtractsRunsSetupAndRemovesTheFolder) {
  HeadlessAnswers answers;
  answers.answerYes = true;
  EXPECT_EQ(0, RunScripted("TempMode=Run the demo?@Demo\nSetup=bin/prog.sh\n",
                           Archive({Program("bin/prog.sh")}), answers));
  EXPECT_EQ("Run the demo?\n", Messages());
  // Waited for: its output is there as soon as the run ends.
  EXPECT_EQ("\n" + dir_.Sys("tmp/ZubSFX0") + "\nbin\n", test::ReadFile(dir_.Sys("tmp/args.txt")));
  // In temp mode the run waits for Setup and then removes the temporary folder.
  EXPECT_FALSE(test::Exists(dir_.Sys("tmp/ZubSFX0")));
}

TEST_F(ScriptedRunTest, TempModeQuestionAnsweredNoEndsWith255) {
  HeadlessAnswers answers;  // Yes/No boxes answer No
  EXPECT_EQ(255, RunScripted("TempMode=Run the demo?@Demo\nSetup=bin/prog.sh\n",
                             Archive({Program("bin/prog.sh")}), answers));
  // Answering No keeps the temporary folder flag set, and nothing is extracted.
  EXPECT_TRUE(sfx.keepTempFolder);
  EXPECT_FALSE(test::Exists(dir_.Sys("tmp/ZubSFX0")));  // nothing was extracted into it
  EXPECT_FALSE(test::Exists(dir_.Sys("tmp/args.txt")));
}

TEST_F(ScriptedRunTest, SavePathOffersTheLastDestination) {
  std::string script = "SavePath\nPath=" + dir_.Sys("default") + "\n";
  EXPECT_EQ(0, RunScripted(script, Archive({File("a.txt", "a")}), InstallInto(dir_.Path("chosen"))));
  // The first run may leave the working folder changed, so it is restored before the second run.
  EXPECT_EQ(0, chdir(savedCwd_));
  ClearRunState();
  HeadlessAnswers keep;  // the second run keeps what it offers
  // The second run keeps the offered destination, which must be the saved one and not the Path
  // line.
  EXPECT_EQ(0, RunScripted(script, Archive({File("b.txt", "b")}), keep));
  EXPECT_EQ("b", test::ReadFile(dir_.Sys("chosen/b.txt")));
  EXPECT_FALSE(test::Exists(dir_.Sys("default")));
}

}  // namespace
