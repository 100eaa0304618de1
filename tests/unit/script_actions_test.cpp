// The script's actions on Linux: Delete inside the destination only and never
// through a link, the private temporary folder and its removal, .desktop
// shortcuts in the XDG folders, programs started from the destination with the
// command tail, and the registry file.
#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/posix/desktop_entry.h"
#include "app/posix/registry_file.h"
#include "app/script.h"
#include "app/system_services.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"

namespace {

// Removes a tree bottom-up: FTW_DEPTH visits every entry before its folder, so rmdir finds each
// folder already empty, and FTW_PHYS reports a symlink as itself, so unlink drops the link and
// never walks into its target; errors are ignored and the walk goes on.
void RemoveAll(const std::string& path) {
  nftw(path.c_str(), [](const char* p, const struct stat*, int type, FTW*) {
    if (type == FTW_DP) rmdir(p);
    else unlink(p);
    return 0;
  }, 16, FTW_PHYS | FTW_DEPTH);
}

// Returns every path below root, relative to it and joined with '/', recursing into folders; for
// example a root holding sub/c.tmp gives {"sub", "sub/c.tmp"}.
std::set<std::string> Listing(const std::string& root, const std::string& rel = "") {
  std::set<std::string> out;
  std::string path = rel.empty() ? root : root + "/" + rel;
  DIR* dir = opendir(path.c_str());
  // A folder that cannot be opened, such as one already removed, yields an empty set rather than a
  // failure.
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string child = rel.empty() ? name : rel + "/" + name;
    out.insert(child);
    if (test::IsDir(root + "/" + child))
      for (const auto& c : Listing(root, child)) out.insert(c);
  }
  closedir(dir);
  return out;
}

// A destination and an outside folder next to it, the destination current.
class ActionsTest : public testing::Test {
 protected:
  // The actions work on global state (sfx, runStatus, the front end), so it is reset before and
  // after each test; the destination is made current so relative names, such as the symlinks the
  // Delete test creates, land inside it.
  void SetUp() override {
    ResetSfxState();
    ASSERT_NE(nullptr, getcwd(savedCwd_, sizeof savedCwd_));
    ASSERT_EQ(0, mkdir(root_.Sys("dest").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root_.Sys("outside").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root_.Sys("outside/precious.txt"), "keep me"));
    ASSERT_EQ(0, chdir(dest().c_str()));
    // The front end is owned by the fixture, so TearDown unsets it before the fixture is
    // destroyed.
    SetFrontEnd(&front_);
  }
  void TearDown() override {
    EXPECT_EQ(0, chdir(savedCwd_));
    SetFrontEnd(nullptr);
    ResetSfxState();
  }
  std::string dest() const { return root_.Sys("dest"); }
  // A trailing '/' makes a folder, anything else a file whose content is its own relative path;
  // mkdir is not recursive, so a parent must come before its children in the list.
  void Make(const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
      std::string sys = dest() + "/" + p;
      if (p.back() == '/') ASSERT_EQ(0, mkdir(sys.c_str(), 0755)) << p;
      else ASSERT_TRUE(test::WriteFile(sys, p)) << p;
    }
  }
  // The sentinel file in the sibling folder shows that no action reached outside the destination.
  bool OutsideIntact() {
    return test::ReadFile(root_.Sys("outside/precious.txt")) == "keep me";
  }

  test::TempDir root_;
  // With the default answers a question ends the run as Cancelled, as
  // TempModeQuestionAnsweredNoCancels expects.
  HeadlessFrontEnd front_{HeadlessAnswers{}};
  char savedCwd_[4096];
};

TEST_F(ActionsTest, DeleteRemovesWhatTheMaskMatchesInsideTheDestination) {
  using S = std::set<std::string>;
  // The full listing after Make and the two symlinks; each case's expected listing is this set
  // minus its gone set.
  const S kAll = {"a.tmp", "b.txt", "sub", "sub/c.tmp", "sub/deep", "sub/deep/d.txt", "cache.tmp",
                  "cache.tmp/e.txt", "link", "filelink"};
  const struct {
    const char* mask;
    S gone;
  } kCases[] = {
      {"*.tmp", {"a.tmp", "cache.tmp", "cache.tmp/e.txt"}},  // folders go with their contents
      {"sub\\*.tmp", {"sub/c.tmp"}},
      {"sub/*.tmp", {"sub/c.tmp"}},
      {"sub", {"sub", "sub/c.tmp", "sub/deep", "sub/deep/d.txt"}},
      {"B.TXT", {"b.txt"}},                                   // case is ignored
      {"*link", {"link", "filelink"}},                        // links go, never what they point at
      {"*", kAll},
      {"*.*", kAll},
      {"..\\outside\\*", {}},                                 // nothing outside the destination
      {"../outside/precious.txt", {}},
      {"sub\\..\\..\\outside\\*", {}},
      {"", {}},
      {"nothing*", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mask);
    // The tree is rebuilt for each case, and the new folder must be entered again because the old
    // current folder was deleted with the tree.
    RemoveAll(dest());
    ASSERT_EQ(0, mkdir(dest().c_str(), 0755));
    ASSERT_EQ(0, chdir(dest().c_str()));
    Make({"a.tmp", "b.txt", "sub/", "sub/c.tmp", "sub/deep/", "sub/deep/d.txt", "cache.tmp/", "cache.tmp/e.txt"});
    // One link points at the outside folder and one at the sentinel file, so the "*link" and "*"
    // cases prove that deleting a link leaves its target alone.
    ASSERT_EQ(0, symlink(root_.Sys("outside").c_str(), "link"));
    ASSERT_EQ(0, symlink(root_.Sys("outside/precious.txt").c_str(), "filelink"));
    // Worked case: "*.tmp" removes a.tmp and the folder cache.tmp with its e.txt, but not
    // sub/c.tmp, because a mask without a folder part matches only top-level names.
    DeleteMatching(c.mask);
    S expected;
    for (const auto& p : kAll)
      if (c.gone.count(p) == 0) expected.insert(p);
    EXPECT_EQ(expected, Listing(dest()));
    EXPECT_TRUE(OutsideIntact());
    // The outside folder must still hold exactly its one file, even after "*" removed the link
    // that points into it.
    EXPECT_EQ(S{"precious.txt"}, Listing(root_.Sys("outside")));
  }
}

TEST_F(ActionsTest, DeleteMakesReadOnlyEntriesDeletable) {
  Make({"ro/", "ro/f.txt"});
  // Mode 0555 takes away write permission on ro, so ro/f.txt cannot be unlinked until the folder
  // is made writable again.
  ASSERT_EQ(0, chmod((dest() + "/ro").c_str(), 0555));
  DeleteMatching("ro");
  EXPECT_FALSE(test::Exists(dest() + "/ro"));
}

TEST_F(ActionsTest, TemporaryFolderIsPrivateFreshAndRemovedAfterUse) {
  // TMPDIR points into the test root so the folder names are predictable; ZubSFX0 already exists,
  // so the pick moves on to ZubSFX1.
  setenv("TMPDIR", root_.Sys().c_str(), 1);
  ASSERT_EQ(0, mkdir(root_.Sys("ZubSFX0").c_str(), 0755));  // taken by someone else
  char folder[kNarrowMax], again[kNarrowMax];
  ASSERT_TRUE(PickTempFolder(folder, sizeof folder));
  EXPECT_EQ(root_.Path("ZubSFX1"), folder);
  // 0700: only the owner may enter the temporary folder.
  EXPECT_EQ(0700, test::ModeOf(root_.Sys("ZubSFX1")));
  ASSERT_TRUE(PickTempFolder(again, sizeof again));  // the same run asks again: the same folder
  EXPECT_STREQ(folder, again);

  // Install extracted into it; Setup ended; the folder goes, links unfollowed.
  ASSERT_EQ(0, chdir(root_.Sys("ZubSFX1").c_str()));
  ASSERT_EQ(0, mkdir("bin", 0755));
  ASSERT_TRUE(test::WriteFile(root_.Sys("ZubSFX1/bin/setup"), "x"));
  ASSERT_EQ(0, symlink(root_.Sys("outside").c_str(), "bin/outside"));
  // With tempMode set, keepTempFolder decides: true keeps the extracted files, false removes the
  // whole folder, including the bin/outside link but not what it points at.
  sfx.tempMode = true;
  sfx.keepTempFolder = true;
  DeleteTempFolder();
  EXPECT_TRUE(test::Exists(root_.Sys("ZubSFX1/bin/setup")));  // must be kept
  sfx.keepTempFolder = false;
  DeleteTempFolder();
  EXPECT_FALSE(test::Exists(root_.Sys("ZubSFX1")));
  EXPECT_TRUE(OutsideIntact());
  EXPECT_TRUE(test::IsDir(root_.Sys("ZubSFX0")));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // The current folder was inside the removed folder, so the removal leaves the process in its
  // parent.
  EXPECT_EQ(root_.Sys(), cwd);

  // A folder of that name that this run did not make is never removed.
  ASSERT_EQ(0, chdir(root_.Sys("ZubSFX0").c_str()));
  DeleteTempFolder();
  EXPECT_TRUE(test::IsDir(root_.Sys("ZubSFX0")));
  unsetenv("TMPDIR");
}

// Unlike the previous test, tempMode stays at its reset value, and here keepTempFolder does not
// save the freshly made ZubSFX0.
TEST_F(ActionsTest, UnusedTemporaryFolderIsReleased) {
  setenv("TMPDIR", root_.Sys().c_str(), 1);
  char folder[kNarrowMax];
  ASSERT_TRUE(PickTempFolder(folder, sizeof folder));
  EXPECT_TRUE(test::IsDir(root_.Sys("ZubSFX0")));
  sfx.keepTempFolder = true;  // the question was answered No: nothing was extracted
  DeleteTempFolder();
  EXPECT_FALSE(test::Exists(root_.Sys("ZubSFX0")));
  unsetenv("TMPDIR");
}

TEST_F(ActionsTest, TempModeQuestionAnsweredNoCancels) {
  setenv("TMPDIR", root_.Sys().c_str(), 1);
  // Six entries, the first holding the whole value; the text before '@' becomes the question
  // shown.
  const char* fields[kScriptFields] = {"Install?@Setup", "", "", "", "", ""};
  // Traced: the headless answer is No, so the run becomes Cancelled with end result 1,
  // keepTempFolder is set, and the destination still names ZubSFX0, which ReleaseUnusedTempFolder
  // then removes.
  PrepareTempFolder("Install?@Setup", fields);
  EXPECT_EQ("Install?\n", std::string(front_.messages.Data(), size_t(front_.messages.Size())));
  EXPECT_EQ(Cancelled, runStatus.runState);
  EXPECT_TRUE(sfx.keepTempFolder);
  EXPECT_EQ(1, front_.endResult);
  char destination[kNarrowMax];
  front_.GetDestination(destination, sizeof destination);
  EXPECT_EQ(root_.Path("ZubSFX0"), destination);
  ReleaseUnusedTempFolder();

  // The silent switch skips the question; a Silent line does not.
  ResetSfxState();
  front_.messages.Clear();
  sfx.silentSwitch = true;
  PrepareTempFolder("Install?@Setup", fields);
  EXPECT_EQ(0, front_.messages.Size());
  EXPECT_EQ(Running, runStatus.runState);
  ReleaseUnusedTempFolder();
  unsetenv("TMPDIR");
}

class ShortcutTest : public ActionsTest {
 protected:
  // HOME and the XDG variables are moved into the test tree, and user-dirs.dirs maps the desktop
  // to $HOME/Desk; Desk and data are not created here, so CreateShortcut must make them.
  void SetUp() override {
    ActionsTest::SetUp();
    ASSERT_EQ(0, mkdir(root_.Sys("home").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root_.Sys("home/.config").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root_.Sys("home/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"));
    setenv("HOME", root_.Sys("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", root_.Sys("home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", root_.Sys("home/data").c_str(), 1);
    // One target sits directly in the destination, one in a folder with a space, for the quoting
    // cases.
    Make({"app.run", "my app/"});
    ASSERT_TRUE(test::WriteFile(dest() + "/my app/app.run", "x"));
  }
  void TearDown() override {
    setenv("HOME", savedHome_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    ActionsTest::TearDown();
  }
  // Pads the field list with empty strings up to kScriptFields, so short case lists still hand
  // CreateShortcut a full array.
  void Shortcut(std::vector<const char*> f) {
    while (f.size() < kScriptFields) f.push_back("");
    CreateShortcut(f.data());
  }
  std::string home(const std::string& rel) { return root_.Sys("home/" + rel); }

  // Captured when the fixture is built, before SetUp changes HOME; "/root" stands in when HOME was
  // unset.
  std::string savedHome_ = getenv("HOME") != nullptr ? getenv("HOME") : "/root";
};

// The first field picks the folder (D or d the desktop, P the menu with a group sub-folder, S the
// menu, T autostart with a sub-folder); Name comes from the fifth field, without a ".desktop"
// ending, or else from the target's name; Path is the target's own folder.
TEST_F(ShortcutTest, DesktopEntriesInTheXdgFolders) {
  const std::string d = dest();
  const struct {
    std::vector<const char*> fields;
    std::string file;
    std::string entry;
  } kCases[] = {
      {{"D", "app.run"}, "Desk/app.run.desktop",
       "[Desktop Entry]\nType=Application\nName=app.run\nExec=" + d + "/app.run\nPath=" + d + "\n"},
      {{"d", "app.run --flag /x", "", "", "Launcher"}, "Desk/Launcher.desktop",
       "[Desktop Entry]\nType=Application\nName=Launcher\nExec=" + d + "/app.run --flag /x\nPath=" + d + "\n"},
      {{"P", "\"my app/app.run\" --x \"two words\"", "Group", "Description", "App", "app.png"},
       "data/applications/Group/App.desktop",
       "[Desktop Entry]\nType=Application\nName=App\nExec=\"" + d + "/my app/app.run\" --x \"two words\"\nPath=" +
           d + "/my app\nComment=Description\nIcon=app.png\n"},
      {{"S", "app.run", "", "", "Menu.desktop"}, "data/applications/Menu.desktop",
       "[Desktop Entry]\nType=Application\nName=Menu\nExec=" + d + "/app.run\nPath=" + d + "\n"},
      {{"T", "app.run", "a/b"}, ".config/autostart/a/b/app.run.desktop",
       "[Desktop Entry]\nType=Application\nName=app.run\nExec=" + d + "/app.run\nPath=" + d + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    Shortcut(c.fields);
    EXPECT_EQ(c.entry, test::ReadFile(home(c.file)));
  }
}

// A sub-folder that climbs with "..", by either separator, skips the shortcut before anything is
// created.
TEST_F(ShortcutTest, WhatCannotBeWrittenIsSkipped) {
  Shortcut({"P", "app.run", "..\\..\\escape"});           // a sub-folder may not climb
  Shortcut({"P", "app.run", "../escape"});
  EXPECT_FALSE(test::Exists(home("data")));
  EXPECT_FALSE(test::Exists(root_.Sys("escape")));
  // A file named data blocks data/applications, so the S shortcut fails and the file is left as it
  // was; an empty target is skipped too.
  ASSERT_TRUE(test::WriteFile(home("data"), "a file where a folder should be"));
  Shortcut({"S", "app.run"});
  Shortcut({"S", ""});
  EXPECT_EQ("a file where a folder should be", test::ReadFile(home("data")));
}

// Worked case: the argument back\slash is quoted because of its backslash, its backslash doubled
// by the Exec quoting, then doubled again by the value escape, giving four in the file.
TEST(DesktopEntry, ExecQuotingAndValueEscapes) {
  const struct {
    const char* target;
    const char* arguments;
    const char* exec;
  } kCases[] = {
      {"\\opt\\app", "", "Exec=/opt/app\n"},
      {"\\opt\\my app", "", "Exec=\"/opt/my app\"\n"},
      {"\\opt\\100%", "", "Exec=/opt/100%%\n"},
      {"\\opt\\a$b", "", "Exec=\"/opt/a\\\\$b\"\n"},          // \$ inside quotes, its backslash escaped again
      {"\\opt\\app", "\"say \"\"hi\"\"\"", "Exec=/opt/app \"say \\\\\"hi\\\\\"\"\n"},
      {"\\opt\\app", "back\\slash", "Exec=/opt/app \"back\\\\\\\\slash\"\n"},
      {"\\opt\\app", "\"\"", "Exec=/opt/app \"\"\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    ShortcutSpec spec = {"x.desktop", c.target, c.arguments, "", "", "", "n", ""};
    GrowArray<char> out;
    FormatDesktopEntry(spec, &out);
    std::string text(out.Data(), size_t(out.Size()));
    // Only the Exec line is checked, so find is used instead of comparing the whole entry.
    EXPECT_NE(std::string::npos, text.find(c.exec)) << text << "\nwanted: " << c.exec;
  }
  // The fourth entry becomes Comment, with its backslash and tab escaped; the seventh becomes
  // Name, its control character shown as '?'; empty entries write no line.
  ShortcutSpec spec = {"x.desktop", "\\a", "", "two\\lines\tx", "", "", "n\x01", ""};
  GrowArray<char> out;
  FormatDesktopEntry(spec, &out);
  EXPECT_EQ("[Desktop Entry]\nType=Application\nName=n?\nExec=/a\nComment=two\\\\lines\\tx\n",
            std::string(out.Data(), size_t(out.Size())));
}

class ProgramTest : public ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    // Writes its arguments, one a line, and the folder it runs in.
    const char* kScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.tmp\npwd > cwd.txt\nmv args.tmp args.txt\n";
    ASSERT_TRUE(test::WriteFile(dest() + "/prog.sh", kScript));
    ASSERT_EQ(0, chmod((dest() + "/prog.sh").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dest() + "/my dir").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(dest() + "/my dir/prog.sh", kScript));
    ASSERT_EQ(0, chmod((dest() + "/my dir/prog.sh").c_str(), 0755));
  }
  void Start(const char* command, bool presetup) {
    char buffer[kScriptLineSize];
    // RunProgram takes a non-const buffer, so the literal is copied into one of script-line size.
    CopyText(buffer, command, sizeof buffer);
    RunProgram(buffer, presetup);
  }
  // Setup is not waited for: wait here, within a guard against a hang.
  std::string Arguments() {
    // Polls at most 600 times 10 ms, about six seconds, before reading whatever is there.
    for (int i = 0; i < 600 && !test::Exists(dest() + "/args.txt"); ++i) usleep(10000);
    return test::ReadFile(dest() + "/args.txt");
  }
};

TEST_F(ProgramTest, PresetupIsWaitedForAndGetsTheCommandTail) {
  CopyText(sfx.commandTail, " -s --flag", sizeof sfx.commandTail);
  // Presetup is waited for, so args.txt is read at once; "two words" stays one argument and the
  // command tail follows the command's own arguments.
  Start("./prog.sh one \"two words\"", true);
  EXPECT_EQ("one\ntwo words\n-s\n--flag\n", test::ReadFile(dest() + "/args.txt"));  // no waiting here
  EXPECT_EQ(dest() + "\n", test::ReadFile(dest() + "/cwd.txt"));
}

TEST_F(ProgramTest, SetupFormsOfTheCommand) {
  const struct {
    const char* command;
    const char* tail;
    const char* arguments;
  } kCases[] = {
      {"prog.sh", "", "\n"},
      {"prog.sh", " -s", "-s\n"},
      {"prog.sh a", "/opt=1 -s", "a\n/opt=1\n-s\n"},            // a space is put before the tail
      {"\"my dir/prog.sh\" x", "", "x\n"},
      {"my\" \"dir/prog.sh \"a \"\"quoted\"\" word\"", "", "a \"quoted\" word\n"},
      {"my dir\\prog.sh", "", "<missing>"},                      // "my" is no program
      {"nothing.sh", " -s", "<missing>"},
      {"", " -s", "<missing>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    // The previous case's output is removed, so the wait sees only this case's file.
    unlink((dest() + "/args.txt").c_str());
    CopyText(sfx.commandTail, c.tail, sizeof sfx.commandTail);
    Start(c.command, false);
    // Nothing that could not be started runs later: no need to wait then.
    if (std::string(c.arguments) == "<missing>") EXPECT_FALSE(test::Exists(dest() + "/args.txt"));
    else EXPECT_EQ(c.arguments, Arguments());
  }
}

TEST_F(ProgramTest, MissingPresetupStartsNothing) {
  // Neither name exists in the destination, with or without an extension, so nothing runs.
  Start("absent.sh", true);
  Start("absent", true);
  EXPECT_FALSE(test::Exists(dest() + "/args.txt"));
}

TEST(RegistryFile, LinesAndEscapes) {
  const struct {
    const char* line;
    bool ok;
    const char* name;
    const char* data;
  } kCases[] = {
      {"Software\\\\Zubpak SFX\\\\%opt%App=\\\\home\\\\x", true, "Software\\Zubpak SFX\\%opt%App", "\\home\\x"},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir=/pf", true,
       "Software\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir", "/pf"},  // single backslashes read too
      {"a\\=b=c=d", true, "a=b", "c=d"},
      {"a=line\\none", true, "a", "line\none"},
      {"no equals sign", false, "", ""},
      {"=x", true, "", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    char name[256], data[256];
    bool ok = ParseRegistryLine(c.line, int(strlen(c.line)), name, sizeof name, data, sizeof data);
    EXPECT_EQ(c.ok, ok);
    if (!c.ok) continue;
    EXPECT_STREQ(c.name, name);
    EXPECT_STREQ(c.data, data);
  }
  GrowArray<char> line;
  FormatRegistryLine("K\\L", "a=b", "x\ny\\z", &line);
  // Traced: key K\L and name a=b are joined by an escaped backslash, giving K\\L\\a\=b; the data's
  // newline becomes \n and its backslash \\; a newline ends the line.
  EXPECT_EQ("K\\\\L\\\\a\\=b=x\\ny\\\\z\n", std::string(line.Data(), size_t(line.Size())));
}

TEST(RegistryFile, WritesReplaceAndNamesIgnoreCase) {
  test::TempDir config;
  setenv("XDG_CONFIG_HOME", config.Sys().c_str(), 1);
  char out[256];
  EXPECT_FALSE(ReadRegistryValue("Software\\Zubpak SFX", "a", out, sizeof out));
  // Key and name are compared ignoring case, so the third write replaces a instead of adding a
  // line.
  ASSERT_TRUE(WriteRegistryValue("Software\\Zubpak SFX", "a", "1"));
  ASSERT_TRUE(WriteRegistryValue("Software\\Zubpak SFX", "b", "two=2\nlines"));
  ASSERT_TRUE(WriteRegistryValue("SOFTWARE\\zubpak sfx", "A", "3"));  // the same value
  ASSERT_TRUE(ReadRegistryValue("Software\\Zubpak SFX", "a", out, sizeof out));
  EXPECT_STREQ("3", out);
  ASSERT_TRUE(ReadRegistryValue("Software\\Zubpak SFX", "b", out, sizeof out));
  EXPECT_STREQ("two=2\nlines", out);
  EXPECT_EQ(0700, test::ModeOf(config.Sys("zubpak-sfx")));
  std::string file = test::ReadFile(config.Sys("zubpak-sfx/registry"));
  // Two values give two lines: the newline inside b's data is written escaped, and the replaced a
  // left no line behind.
  EXPECT_EQ(2, int(std::count(file.begin(), file.end(), '\n'))) << file;
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
