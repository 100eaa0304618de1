// Installers with scripts, made by zubpak and run as a user runs them, each in
// its own HOME, TMPDIR and XDG folders: Setup and Presetup, Delete, shortcuts,
// temporary mode, Path forms, the license and the window's texts. The programs
// in the packages are small shell scripts that write what they were given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

// Writes its arguments, the folder it runs in and what that folder holds to
// $ZUBTEST_OUT (through a rename, so a reader never sees half of it).
const char kReporter[] =
    "#!/bin/sh\n"
    "{ printf '%s\\n' \"$@\"; echo \"cwd=$(pwd)\"; ls; } > \"$ZUBTEST_OUT.part\"\n"
    "mv \"$ZUBTEST_OUT.part\" \"$ZUBTEST_OUT\"\n";

class ScriptedInstaller : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"pkg", "pkg/bin", "home", "home/.config", "tmp", "work", "outside"})
      ASSERT_EQ(0, mkdir(root.Sys(d).c_str(), 0755)) << d;
    ASSERT_TRUE(test::WriteFile(root.Sys("pkg/bin/prog.sh"), kReporter));
    ASSERT_EQ(0, chmod(root.Sys("pkg/bin/prog.sh").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root.Sys("pkg/data.txt"), "data"));
    ASSERT_TRUE(test::WriteFile(root.Sys("outside/precious.txt"), "keep me"));
  }
  // Makes setup.run in root with the script as its comment.
  void Make(const std::string& script) {
    ASSERT_TRUE(test::WriteFile(root.Sys("script.txt"), script));
    test::RunResult made =
        test::Run({test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx"), "--script",
                   root.Sys("script.txt"), "setup.run", "bin", "data.txt"},
                  root.Sys("pkg"));
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
    ASSERT_EQ(0, rename(root.Sys("pkg/setup.run").c_str(), root.Sys("setup.run").c_str()));
  }
  test::RunResult Install(const std::vector<std::string>& args, const std::string& folder = "") {
    std::vector<std::string> argv = {root.Sys("setup.run")};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::Run(argv, folder.empty() ? root.Sys("work") : folder, "", Environment());
  }
  std::vector<std::string> Environment() const {
    return {"HOME=" + root.Sys("home"), "TMPDIR=" + root.Sys("tmp"),
            "XDG_CONFIG_HOME=" + root.Sys("home/.config"), "XDG_DATA_HOME=" + root.Sys("home/.local/share"),
            "ZUBTEST_OUT=" + Out()};
  }
  std::string Out() const { return root.Sys("out.txt"); }
  // Setup outside temporary mode is not waited for: wait here, with a guard.
  std::string WaitForOut() {
    for (int i = 0; i < 1000 && !test::Exists(Out()); ++i) usleep(10000);
    return test::ReadFile(Out());
  }

  test::TempDir root;
};

TEST_F(ScriptedInstaller, SetupRunsAfterExtractionWithTheCommandTail) {
  Make("Path=%HOME%/app\nSetup=./bin/prog.sh first\n");
  test::RunResult r = Install({"-s", "--flag"});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  EXPECT_EQ("first\n-s\n--flag\ncwd=" + root.Sys("home/app") + "\nbin\ndata.txt\n", WaitForOut());
}

TEST_F(ScriptedInstaller, PresetupRunsBeforeExtractionAndIsWaitedFor) {
  ASSERT_EQ(0, mkdir(root.Sys("work/app").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("work/app/pre.sh"), std::string(kReporter) + "sleep 0.3\n"));
  ASSERT_EQ(0, chmod(root.Sys("work/app/pre.sh").c_str(), 0755));
  Make("Path=.\\app\nPresetup=pre.sh x\n");
  test::RunResult r = Install({"-s"});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  // There at once (waited for), and it saw the folder before extraction.
  EXPECT_EQ("x\n-s\ncwd=" + root.Sys("work/app") + "\npre.sh\n", test::ReadFile(Out()));
  EXPECT_EQ("data", test::ReadFile(root.Sys("work/app/data.txt")));
}

TEST_F(ScriptedInstaller, DeleteRemovesWhatItsMaskMatchesInsideTheDestinationOnly) {
  ASSERT_EQ(0, mkdir(root.Sys("work/app").c_str(), 0755));
  ASSERT_EQ(0, mkdir(root.Sys("work/app/old").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("work/app/old/stale.txt"), "stale"));
  ASSERT_TRUE(test::WriteFile(root.Sys("work/app/a.tmp"), "t"));
  ASSERT_TRUE(test::WriteFile(root.Sys("work/app/keep.txt"), "keep"));
  ASSERT_EQ(0, symlink(root.Sys("outside").c_str(), root.Sys("work/app/old.tmp").c_str()));
  Make("Path=./app\nDelete=*.tmp\nDelete=old\nDelete=../../outside/*\nDelete=" + root.Sys("outside") + "/*\n");
  test::RunResult r = Install({"-s"});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  test::Tree tree = test::Scan(root.Sys("work/app"), false);
  EXPECT_EQ(".\nbin\nbin/prog.sh\ndata.txt\nkeep.txt\n", [&] {
    std::string s;
    for (const auto& [path, node] : tree) s += (path.empty() ? "." : path) + "\n";
    return s;
  }());
  EXPECT_EQ("keep me", test::ReadFile(root.Sys("outside/precious.txt")));
}

TEST_F(ScriptedInstaller, ShortcutWritesADesktopEntryForTheExtractedProgram) {
  Make("Path=%HOME%/app\nShortcut=D,bin/prog.sh,,Runs the program,Program\n"
       "Shortcut=P,\"bin/prog.sh\" --menu,Group,,Menu entry\n");
  test::RunResult r = Install({"-s"});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  std::string app = root.Sys("home/app");
  EXPECT_EQ("[Desktop Entry]\nType=Application\nName=Program\nExec=" + app + "/bin/prog.sh\nPath=" + app +
                "/bin\nComment=Runs the program\n",
            test::ReadFile(root.Sys("home/Desktop/Program.desktop")));
  EXPECT_EQ("[Desktop Entry]\nType=Application\nName=Menu entry\nExec=" + app + "/bin/prog.sh --menu\nPath=" +
                app + "/bin\n",
            test::ReadFile(root.Sys("home/.local/share/applications/Group/Menu entry.desktop")));
}

TEST_F(ScriptedInstaller, TempModeExtractsIntoAPrivateFolderRunsSetupAndRemovesIt) {
  Make("TempMode=Run the demo now?@Demo\nSetup=bin/prog.sh\n");
  test::RunResult r = Install({"-s"});  // the switch skips the question
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  // Setup was waited for; the folder it ran in is gone.
  EXPECT_EQ("-s\ncwd=" + root.Sys("tmp/ZubSFX0") + "\nbin\ndata.txt\n", test::ReadFile(Out()));
  EXPECT_EQ(1u, test::Scan(root.Sys("tmp")).size()) << test::Paths(test::Scan(root.Sys("tmp")));
  EXPECT_EQ(1u, test::Scan(root.Sys("work")).size());
}

TEST_F(ScriptedInstaller, TempModeWithoutAnAnswerInstallsNothing) {
  Make("TempMode=Run the demo now?@Demo\nSetup=bin/prog.sh\n");
  test::RunResult r = Install({});  // no terminal: the question answers No
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(255, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.err.find("Run the demo now?")) << test::Describe(r);
  EXPECT_EQ(1u, test::Scan(root.Sys("tmp")).size()) << test::Paths(test::Scan(root.Sys("tmp")));
  EXPECT_FALSE(test::Exists(Out()));
}

TEST_F(ScriptedInstaller, LicenseWithoutAnAnswerIsDeclined) {
  // Silent (not 1) still shows the license; without a terminal nobody accepts.
  for (bool withLicense : {true, false}) {
    SCOPED_TRACE(withLicense ? "with a license" : "without one");
    test::RemoveTree(root.Sys("setup.run"));
    test::RemoveTree(root.Sys("home/app"));
    Make(std::string("Silent\nPath=%HOME%/app\n") + (withLicense ? "License=Terms\n{\nYou agree.\n}\n" : ""));
    test::RunResult r = Install({});
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_EQ(withLicense ? 255 : 0, r.exitCode) << test::Describe(r);
    EXPECT_EQ(withLicense ? "<missing>" : "data", test::ReadFile(root.Sys("home/app/data.txt")));
  }
}

TEST_F(ScriptedInstaller, SilentRunShowsTheTitleOnly) {
  Make("Silent\nTitle=My \x1b[31mApp\nText=<b>Welcome</b> to the\nText=installer\nPath=%HOME%/app\n");
  test::RunResult r = Install({});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.out.find("My ?[31mApp")) << test::Describe(r);  // no escapes reach the terminal
  // The text is for a person choosing: a silent run does not show it.
  EXPECT_EQ(std::string::npos, r.out.find("Welcome")) << test::Describe(r);
}

TEST_F(ScriptedInstaller, ZubpakWarnsAboutLinesThatAreNoCommands) {
  ASSERT_TRUE(test::WriteFile(root.Sys("script.txt"), "Title=x\nPath = C:\\App\nTitel=y\n"));
  test::RunResult made = test::Run({test::BinPath("zubpak"), "create", "--script", "script.txt", "a.zub", "pkg"},
                                   root.Sys());
  EXPECT_EQ(0, made.exitCode) << test::Describe(made);
  EXPECT_NE(std::string::npos, made.err.find("script.txt line 2: \"Path = C:\\App\" is not a command"))
      << test::Describe(made);
  EXPECT_NE(std::string::npos, made.err.find("script.txt line 3: unknown command \"Titel\"")) << test::Describe(made);
  made = test::Run({test::BinPath("zubpak"), "create", "--comment", "script.txt", "b.zub", "pkg"}, root.Sys());
  EXPECT_EQ(0, made.exitCode) << test::Describe(made);
  EXPECT_EQ("", made.err);  // a plain comment is not checked
}

}  // namespace
