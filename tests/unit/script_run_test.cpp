// RunScript over the passes: which command acts in which pass, what it leaves in
// the run state and the front end, and the Silent and Overwrite rules that every
// pass establishes again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "app/actions.h"
#include "app/script.h"
#include "test_util.h"
#include "ui/front_end.h"
#include "ui/headless_front_end.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"

namespace {

// Each test starts from a reset run state, with front_ installed as the front end and
// XDG_CONFIG_HOME pointing into config_, so the registry file that SavePath and Path read and
// write stays in this test's folder.
class ScriptRunTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSfxState();
    SetFrontEnd(&front_);
    // The registry file lives in a folder of this test.
    setenv("XDG_CONFIG_HOME", config_.Sys().c_str(), 1);
  }
  void TearDown() override {
    ResetState();
    SetFrontEnd(nullptr);
    unsetenv("XDG_CONFIG_HOME");
  }
  // A new run: the texts the state owns are freed.
  static void ResetState() {
    ResetSfxState();
  }
  // Replaces the comment text RunScript reads with a fresh strdup copy and frees the old one;
  // commentLength is the byte count without the terminator, so "Silent" gives 6.
  void Script(const std::string& text) {
    free(sfx.commentText);
    sfx.commentText = strdup(text.c_str());
    sfx.commentLength = int(text.size());
  }
  void Run(std::initializer_list<ScriptPass> passes) {
    for (ScriptPass p : passes) RunScript(p);
  }
  std::string Destination() {
    char d[kNarrowMax];
    front_.GetDestination(d, sizeof d);
    return d;
  }

  test::TempDir config_;
  HeadlessFrontEnd front_{HeadlessAnswers{}};
};

// A keyword matches only as the whole word before '=', in any case. A space before the word or
// before '=', a longer word or a leading ';' leave the title empty, while spaces after '=' stay in
// the value.
TEST_F(ScriptRunTest, KeywordsMatchExactlyIgnoringCase) {
  const struct {
    const char* line;
    const char* title;
  } kCases[] = {
      {"Title=Setup", "Setup"},
      {"title=Setup", "Setup"},
      {"TITLE=Setup", "Setup"},
      {" Title=Setup", ""},
      {"Title =Setup", ""},
      {"Title= Setup ", " Setup "},
      {"Titles=Setup", ""},
      {"; Title=Setup", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    sfx.title[0] = 0;
    front_.title[0] = 0;
    Script(c.line);
    RunScript(Window);
    EXPECT_STREQ(c.title, sfx.title);
    EXPECT_STREQ(c.title, front_.title);
  }
}

// Prepare acts on SavePath and TempMode, Window on Title and Text, and License on License and its
// block.
TEST_F(ScriptRunTest, CommandsActOnlyInTheirPass) {
  Script("Title=T\nText=hello\nSavePath\nLicense=L\n{\nterms\n}\nTempMode\nExtSign=anything\n");
  Run({Prepare});
  EXPECT_TRUE(sfx.savePathEnabled);
  EXPECT_TRUE(sfx.tempMode);
  EXPECT_STREQ("", sfx.title);
  EXPECT_EQ(nullptr, sfx.introText);
  EXPECT_EQ(nullptr, sfx.licenseText);
  Run({Window});
  EXPECT_STREQ("T", sfx.title);
  ASSERT_NE(nullptr, sfx.introText);
  EXPECT_STREQ("hello", sfx.introText);
  EXPECT_EQ(nullptr, sfx.licenseText);
  Run({License});
  EXPECT_STREQ("L", sfx.licenseTitle);
  ASSERT_NE(nullptr, sfx.licenseText);
  EXPECT_STREQ("terms\r\n", sfx.licenseText);
  EXPECT_STREQ("hello", sfx.introText);  // Text acts in Window only
}

// Text values join with "<br>". The bare Text takes its block as its value, and the block's lines
// end in "\r\n" with trailing spaces cut, so "third  " becomes "third".
TEST_F(ScriptRunTest, TextLinesAndBlocksJoinWithBreaks) {
  Script("Text=first\nText=second\nText\n{\nthird  \nTitle=From the block\n}\n");
  RunScript(Window);
  ASSERT_NE(nullptr, sfx.introText);
  EXPECT_STREQ("first<br>second<br>third\r\nTitle=From the block\r\n", sfx.introText);
  EXPECT_STREQ("From the block", sfx.title);  // a block line of command form is a command too
}

// Each bare Text adds a break, so 100000 of them would pass kIntroTextLimit, and the text has to
// stop at that limit. Each License line starts the text again, so only the last one counts.
TEST_F(ScriptRunTest, ManyTextCommandsStayBounded) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "Text\n";
  Script(text);
  RunScript(Window);
  ASSERT_NE(nullptr, sfx.introText);
  EXPECT_LE(strlen(sfx.introText), size_t(kIntroTextLimit));
  text.clear();
  for (int i = 0; i < 100000; ++i) text += "License=x\n";
  Script(text);
  RunScript(License);
  ASSERT_NE(nullptr, sfx.licenseText);
  EXPECT_STREQ("", sfx.licenseText);  // the last License line has nothing after it
}

// The text comes only from the block after the last License line, so "one" from the first block is
// gone.
TEST_F(ScriptRunTest, LicenseTakesTheLastLineAndItsBlock) {
  Script("License=First\n{\none\n}\nLicense\n{\ntwo\n}\n");
  RunScript(License);
  EXPECT_STREQ("First", sfx.licenseTitle);  // an empty value keeps the title
  ASSERT_NE(nullptr, sfx.licenseText);
  EXPECT_STREQ("two\r\n", sfx.licenseText);
}

// A bare Silent or a value that is not a number gives 2, a number is kept as given, and otherwise
// the last Silent or TempMode line in Prepare wins. Window runs only the Silent lines again, so
// "Silent=0\nTempMode" ends Prepare at 2 and Window at 0.
TEST_F(ScriptRunTest, SilentIsSetAgainInEveryPass) {
  const struct {
    const char* script;
    int start;         // silentMode before the first pass (1: the command-line switch)
    int afterPrepare;
    int afterWindow;
  } kCases[] = {
      {"Silent", 0, 2, 2},
      {"Silent=1", 0, 1, 1},
      {"Silent=0", 0, 0, 0},
      {"Silent=7", 0, 7, 7},
      {"Silent=x", 0, 2, 2},
      {"Silent=0", 1, 1, 1},              // the switch cannot be undone
      {"Silent=1\nSilent=0", 0, 1, 1},    // nor can Silent=1
      {"Silent=2\nSilent=0", 0, 0, 0},    // the last line decides
      {"TempMode\nSilent=0", 0, 0, 0},
      {"Silent=0\nTempMode", 0, 2, 0},    // TempMode acts in Prepare only
      {"TempMode", 1, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    // Reset for each case so the previous case's silentMode and texts do not carry over; start
    // then sets the value the run begins with.
    ResetState();
    sfx.silentMode = c.start;
    Script(c.script);
    RunScript(Prepare);
    EXPECT_EQ(c.afterPrepare, sfx.silentMode);
    RunScript(Window);
    EXPECT_EQ(c.afterWindow, sfx.silentMode);
  }
}

// Only the first character of the value counts. No value, an empty value or '1' sets overwriteAll,
// '0' clears both flags, '2' sets skipExisting and clears overwriteAll, and any other character
// keeps what came before. Every case must hold in each of the five passes tried.
TEST_F(ScriptRunTest, OverwriteByFirstCharacter) {
  const struct {
    const char* script;
    bool overwriteAll, skipExisting;
  } kCases[] = {
      {"Title=x", false, false},
      {"Overwrite", true, false},
      {"Overwrite=", true, false},
      {"Overwrite=1", true, false},
      {"Overwrite=0", false, false},
      {"Overwrite=2", false, true},
      {"Overwrite=2\nOverwrite=x", false, true},  // another character changes nothing
      {"Overwrite=1\nOverwrite=2", false, true},
      {"Overwrite=2\nOverwrite=0", false, false},
  };
  for (ScriptPass pass : {Prepare, Window, License, TempFolder, AfterClose}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.script << " in pass " << int(pass));
      runStatus.overwriteAll = runStatus.skipExisting = false;
      Script(c.script);
      RunScript(pass);
      EXPECT_EQ(c.overwriteAll, runStatus.overwriteAll);
      EXPECT_EQ(c.skipExisting, runStatus.skipExisting);
    }
  }
}

// The Path value becomes a destination with '\' separators. '/' turns into '\', a leading "./" or
// ".\" is dropped, %NAME% is replaced from the environment and its value converted too, and a bare
// name goes under the program-files folder from the registry file, so "/pf" and "App" give
// "\pf\App".
TEST_F(ScriptRunTest, PathForms) {
  setenv("ZUBTEST_BASE", "/srv/base", 1);
  const struct {
    const char* line;
    const char* destination;
  } kCases[] = {
      {"Path=C:\\App", "C:\\App"},
      {"Path=\\App", "\\App"},
      {"Path=/opt/App", "\\opt\\App"},               // "/" is a separator too
      {"Path=.\\App", "App"},                         // relative to the folder current at Install
      {"Path=./App", "App"},
      {"Path=\"\\quoted path\\\"", "\\quoted path\\"},  // one leading quote and a final one dropped
      {"Path=%ZUBTEST_BASE%\\App", "\\srv\\base\\App"},
      {"Path=%ZUBTEST_BASE%/App", "\\srv\\base\\App"},
      {"Path=App", "\\pf\\App"},                       // the program-files folder of the registry
  };
  // The folder and file sit in config_, which SetUp made XDG_CONFIG_HOME; the file's one line sets
  // the program-files folder to "/pf".
  ASSERT_EQ(0, mkdir(config_.Sys("zubpak-sfx").c_str(), 0700));
  ASSERT_TRUE(test::WriteFile(config_.Sys("zubpak-sfx/registry"),
                              "Software\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir=/pf\n"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    Script(c.line);
    RunScript(Window);
    EXPECT_EQ(c.destination, Destination());
    EXPECT_STREQ(c.destination, sfx.defaultPath);
  }
}

TEST_F(ScriptRunTest, SavePathOffersTheSavedDestination) {
  Script("SavePath\nPath=/opt/App\n");
  Run({Prepare, Window});
  EXPECT_EQ("\\opt\\App", Destination());
  SaveDestination("\\home\\me\\Elsewhere");
  // The next run of the same script.
  ResetState();
  // Cleared so the second Destination() can only come from the saved value and not from the first
  // run.
  front_.SetDestination("");
  Script("SavePath\nPath=/opt/App\n");
  Run({Prepare, Window});
  EXPECT_EQ("\\home\\me\\Elsewhere", Destination());
  EXPECT_STREQ("\\opt\\App", sfx.defaultPath);
  // Without SavePath nothing is read or saved.
  ResetState();
  Script("Path=/opt/App\n");
  Run({Prepare, Window});
  EXPECT_EQ("\\opt\\App", Destination());
  std::string file = test::ReadFile(config_.Sys("zubpak-sfx/registry"));
  EXPECT_EQ("Software\\\\Zubpak SFX\\\\%opt%App=\\\\home\\\\me\\\\Elsewhere\n", file);
}

// Each '\', '/' and ':' becomes '%', so "C:\" gives "C%%". Other characters, spaces included, are
// kept, and an empty path gives an empty name.
TEST_F(ScriptRunTest, SavedValueNames) {
  const struct {
    const char* path;
    const char* name;
  } kCases[] = {
      {"C:\\Program Files\\App", "C%%Program Files%App"},
      {"\\opt\\App", "%opt%App"},
      {"a/b", "a%b"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    char name[kNarrowMax];
    SavedValueName(c.path, name, sizeof name);
    EXPECT_STREQ(c.name, name) << c.path;
  }
}

// With a comma in the value, the fields decide even when '@' is followed by text: the first field
// is the question and the second the title. Without a comma, the value splits at the first '@'
// that has something after it. A backslash followed by n becomes a line break, and two backslashes
// become one.
TEST_F(ScriptRunTest, TempModeQuestionForms) {
  const struct {
    const char* value;
    const char* question;
    const char* title;
  } kCases[] = {
      {"Install now?@My setup", "Install now?", "My setup"},
      {"Install now?@", "Install now?@", ""},                 // nothing after "@": all of it is the question
      {"Question,Title", "Question", "Title"},
      {"mail@example.com?,Title", "mail@example.com?", "Title"},  // a comma: the fields decide
      {"One\\nTwo@T", "One\nTwo", "T"},
      {"C:\\\\dir\\n@T", "C:\\dir\n", "T"},
      {"a@b@c", "a", "b@c"},
      {"", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    char fields[kScriptFields][kScriptLineSize];
    const char* f = c.value;
    const char* pointers[kScriptFields];
    for (int i = 0; i < kScriptFields; ++i) {
      f = NextField(f, fields[i], kScriptLineSize);
      pointers[i] = fields[i];
    }
    char question[kScriptLineSize], title[kScriptLineSize];
    TempModeQuestion(c.value, pointers, question, sizeof question, title, sizeof title);
    EXPECT_STREQ(c.question, question);
    EXPECT_STREQ(c.title, title);
  }
}

// With commentText null, all eight passes run without acting, so silentMode and introText keep
// their reset values.
TEST_F(ScriptRunTest, NoCommentNoAction) {
  sfx.commentText = nullptr;
  for (ScriptPass p : {Prepare, Window, License, TempFolder, BeforeExtract, Clean, AfterExtract, AfterClose})
    RunScript(p);
  EXPECT_EQ(0, sfx.silentMode);
  EXPECT_EQ(nullptr, sfx.introText);
}

}  // namespace
