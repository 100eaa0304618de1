// Encrypted archives made by zubpak and opened by the programs as a user runs
// them: the installer with -s and the password typed at its terminal prompt,
// zubpak extract/test/list with --password-file or a prompt, a wrong password
// (the CRC message, exit code 3, no file left) and no password at all. The
// terminal is a pseudo-terminal; the password must never show on it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <utility>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

// Used three ways: written into the pw file, typed as the reply at terminal prompts, and searched
// for on the captured screen, where finding it means the terminal echoed what was typed.
const char kPassword[] = "open sesame";

// exitCode stays -1 when forkpty fails or the program does not exit normally, for example after
// the SIGKILL of a time-out.
struct TerminalRun {
  int exitCode = -1;
  bool timedOut = false;
  std::string screen;  // everything the program wrote to its terminal
};

// Runs argv on a fresh pseudo-terminal in `folder`. Each (prompt, reply) pair
// is answered in turn: when the prompt appears after the previous one, the
// reply is typed followed by Enter. The time-out only guards against a hang.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& folder,
                          const std::vector<std::pair<std::string, std::string>>& dialogue) {
  TerminalRun result;
  int master = -1;
  // forkpty makes the pseudo-terminal the child's controlling terminal and its standard input,
  // output and error; the parent reads the program's output and types the replies through master.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    // 127 is the exit code the parent then sees when the folder or the program cannot be reached.
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does no PATH search, so argv[0] must be a full path, as every caller passes one from
    // BinPath or root_.Sys.
    execv(args[0], args.data());
    _exit(127);
  }
  // next indexes the pair still to answer; seen is the screen offset just past the last matched
  // prompt. With the prompts "Enter password: " then "Repeat password: ", a match of the first at
  // offset 0 sets seen to 16, so the second is searched only from there and one prompt is never
  // answered twice.
  size_t next = 0, seen = 0;
  time_t deadline = time(nullptr) + 60;
  for (;;) {
    if (time(nullptr) > deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p = {master, POLLIN, 0};
    // A quiet 200 ms poll is not the end of the program; the loop goes round and checks the
    // deadline again.
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program has gone
    result.screen.append(buffer, size_t(n));
    if (next < dialogue.size()) {
      // The search covers the whole accumulated screen from seen, so a prompt split across two
      // reads still matches once its rest arrives.
      size_t at = result.screen.find(dialogue[next].first, seen);
      if (at != std::string::npos) {
        seen = at + dialogue[next].first.size();
        // The newline is the Enter key; an empty reply, as given for "Press Enter", is Enter
        // alone.
        std::string reply = dialogue[next].second + "\n";
        if (write(master, reply.data(), reply.size()) != ssize_t(reply.size())) break;
        ++next;
      }
    }
  }
  int status = 0;
  // Reaps the child in every case, including after the kill; a killed child fails WIFEXITED and
  // keeps exitCode at -1.
  waitpid(pid, &status, 0);
  close(master);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// Puts the outcome and the full terminal text into a failure message.
std::string Describe(const TerminalRun& r) {
  return (r.timedOut ? "timed out" : "exit code " + std::to_string(r.exitCode)) + "\n--- terminal ---\n" +
         r.screen;
}

// Each test gets its own temporary root_. SetUp builds the src tree, the two password files and
// expected_ before any archive is made.
class EncryptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(root_.Sys("src").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root_.Sys("src/sub").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root_.Sys("src/small.txt"), "five!"));
    // 300001 bytes of deterministic scrambled values, the same on every run, in a subfolder next
    // to an empty file.
    std::string big(300001, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 9);
    ASSERT_TRUE(test::WriteFile(root_.Sys("src/sub/big.bin"), big));
    ASSERT_TRUE(test::WriteFile(root_.Sys("src/sub/empty"), ""));
    std::string text;  // compressible, so the LZ cases pack it
    // 4000 lines that cycle through 97 numbers, so the text repeats heavily.
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 97) + " of a text that repeats\n";
    ASSERT_TRUE(test::WriteFile(root_.Sys("src/text.txt"), text));
    // The password file holds the password and a newline; a file holding only a newline is a usage
    // error in BadPasswordOptionsAreUsageErrors.
    ASSERT_TRUE(test::WriteFile(root_.Sys("pw"), std::string(kPassword) + "\n"));
    ASSERT_TRUE(test::WriteFile(root_.Sys("wrong"), "not it\n"));
    // The scan of src made before any run; each test compares an extracted dest/src against it,
    // and an empty Diff means the trees match.
    expected_ = test::Scan(root_.Sys("src"), false);
  }

  // zubpak create with the given options (stored data unless they say
  // otherwise), the password from a file.
  void Create(const std::string& archive, std::vector<std::string> options) {
    // The caller's options are appended after these defaults, and the archive name and src follow
    // them. All paths are relative to root_, where the run happens.
    std::vector<std::string> argv = {test::BinPath("zubpak"), "create", "--method", "store",
                                     "--password-file", "pw"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {archive, "src"});
    test::RunResult made = test::Run(argv, root_.Sys());
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  }
  // The installer runs with this folder as its working directory and extracts into it, so it must
  // exist beforehand.
  std::string Fresh(const std::string& name) {
    std::string dest = root_.Sys(name);
    EXPECT_EQ(0, mkdir(dest.c_str(), 0755));
    return dest;
  }

  test::TempDir root_;
  test::Tree expected_;
};

// Every test that loops over kKinds runs each combination, and the label names the failing one
// through SCOPED_TRACE.
const struct {
  const char* label;
  std::vector<std::string> options;
} kKinds[] = {
    {"stored", {}},
    {"solid", {"--solid"}},
    {"encrypted headers", {"--encrypt-headers"}},
    {"solid, encrypted headers", {"--solid", "--encrypt-headers"}},
    {"lz", {"--method", "lz"}},
    {"lz, solid, encrypted headers", {"--method", "lz", "--solid", "--encrypt-headers"}},
};

}  // namespace

TEST_F(EncryptionTest, InstallerAsksAtItsTerminalAndRecreatesTheTree) {
  int n = 0;
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    // Numbered names give each kind its own installer and output folder inside the one root_.
    std::string installer = "setup" + std::to_string(n) + ".run";
    std::vector<std::string> options = kind.options;
    options.insert(options.end(), {"--sfx", test::BinPath("zubsfx")});
    Create(installer, options);
    std::string dest = Fresh("out" + std::to_string(n++));
    TerminalRun r = RunOnTerminal({root_.Sys(installer), "-s"}, dest, {{"Enter password", kPassword}});
    ASSERT_EQ(0, r.exitCode) << Describe(r);
    // Counts the prompts; ++at steps past each hit. Exactly one means a single question, even when
    // both the headers and the data are encrypted.
    EXPECT_EQ(1u, [&] {
      size_t count = 0;
      for (size_t at = 0; (at = r.screen.find("Enter password", at)) != std::string::npos; ++at) ++count;
      return count;
    }()) << "asked more than once\n" << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find(kPassword)) << "the password was echoed\n" << r.screen;
    EXPECT_EQ("", test::Diff(expected_, test::Scan(dest + "/src", false)));
  }
}

TEST_F(EncryptionTest, ZubpakExtractsWithAPasswordFile) {
  int n = 0;
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    std::string archive = "a" + std::to_string(n) + ".zub";
    Create(archive, kind.options);
    // The folder is not created beforehand; a run that succeeds here has made it itself.
    std::string dest = root_.Sys("x" + std::to_string(n++));
    test::RunResult r = test::Run(
        {test::BinPath("zubpak"), "extract", "--password-file", "pw", archive, "-C", dest}, root_.Sys());
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("", test::Diff(expected_, test::Scan(dest + "/src", false)));
    // The same password given as --password-file=pw, then on the command line with --password, for
    // test and list.
    test::RunResult tested =
        test::Run({test::BinPath("zubpak"), "test", "--password-file=pw", archive}, root_.Sys());
    EXPECT_EQ(0, tested.exitCode) << test::Describe(tested);
    EXPECT_NE(std::string::npos, tested.out.find("All OK"));
    test::RunResult listed =
        test::Run({test::BinPath("zubpak"), "list", "--password", kPassword, archive}, root_.Sys());
    EXPECT_EQ(0, listed.exitCode) << test::Describe(listed);
    // list must print the entry with its folder path after a space.
    EXPECT_NE(std::string::npos, listed.out.find(" src/sub/big.bin\n")) << listed.out;
  }
}

TEST_F(EncryptionTest, ZubpakAsksAtTheTerminalWhenNoPasswordIsGiven) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    Create("t.zub", kind.options);
    // Only the start of the prompt is matched, since the archive name follows it.
    TerminalRun r = RunOnTerminal({test::BinPath("zubpak"), "test", "t.zub"}, root_.Sys(),
                                  {{"Enter password for ", kPassword}});
    EXPECT_EQ(0, r.exitCode) << Describe(r);
    EXPECT_NE(std::string::npos, r.screen.find("All OK")) << r.screen;
    EXPECT_EQ(std::string::npos, r.screen.find(kPassword)) << "the password was echoed\n" << r.screen;
  }
}

TEST_F(EncryptionTest, CreateAsksTwiceForEncryptedHeadersWithoutAPassword) {
  TerminalRun r = RunOnTerminal(
      {test::BinPath("zubpak"), "create", "--method", "store", "--encrypt-headers", "h.zub", "src"},
      root_.Sys(), {{"Enter password: ", kPassword}, {"Repeat password: ", kPassword}});
  ASSERT_EQ(0, r.exitCode) << Describe(r);
  EXPECT_EQ(std::string::npos, r.screen.find(kPassword)) << r.screen;
  std::string dest = root_.Sys("h");
  test::RunResult x = test::Run(
      {test::BinPath("zubpak"), "extract", "--password-file", "pw", "h.zub", "-C", dest}, root_.Sys());
  ASSERT_EQ(0, x.exitCode) << test::Describe(x);
  EXPECT_EQ("", test::Diff(expected_, test::Scan(dest + "/src", false)));

  // No --method here, so this archive uses the default method.
  TerminalRun differ = RunOnTerminal(
      {test::BinPath("zubpak"), "create", "--encrypt-headers", "d.zub", "src"}, root_.Sys(),
      {{"Enter password: ", kPassword}, {"Repeat password: ", "something else"}});
  // Replies that differ make a usage error and no archive.
  EXPECT_EQ(2, differ.exitCode) << Describe(differ);
  EXPECT_FALSE(test::Exists(root_.Sys("d.zub")));
  // Without a terminal there is nobody to ask.
  test::RunResult none = test::Run({test::BinPath("zubpak"), "create", "--encrypt-headers", "e.zub", "src"},
                                   root_.Sys());
  EXPECT_EQ(2, none.exitCode) << test::Describe(none);
  EXPECT_NE(std::string::npos, none.err.find("--password-file")) << none.err;
}

TEST_F(EncryptionTest, WrongPasswordReportsTheCrcAndLeavesNoFile) {
  Create("setup.run", {"--sfx", test::BinPath("zubsfx")});
  std::string dest = Fresh("out");
  // After errors the installer shows its log and waits for Enter.
  TerminalRun r = RunOnTerminal({root_.Sys("setup.run"), "-s"}, dest,
                                {{"Enter password", "not it"}, {"Press Enter", ""}});
  EXPECT_EQ(3, r.exitCode) << Describe(r);
  EXPECT_NE(std::string::npos, r.screen.find("CRC failed in the encrypted file src/small.txt (wrong password ?)"))
      << r.screen;
  // Neither the file that failed its CRC nor any later one is left in the destination.
  EXPECT_FALSE(test::Exists(dest + "/src/small.txt"));
  EXPECT_FALSE(test::Exists(dest + "/src/sub/big.bin"));

  test::RunResult x = test::Run(
      {test::BinPath("zubpak"), "extract", "--password-file", "wrong", "setup.run", "-C", root_.Sys("x")},
      root_.Sys());
  EXPECT_EQ(3, x.exitCode) << test::Describe(x);
  // zubpak's message here names src/sub/big.bin, not src/small.txt.
  EXPECT_NE(std::string::npos, x.err.find("CRC failed in the encrypted file src/sub/big.bin (wrong password ?)"))
      << x.err;
  EXPECT_FALSE(test::Exists(root_.Sys("x/src/sub/big.bin")));

  Create("headers.zub", {"--encrypt-headers"});
  test::RunResult h = test::Run(
      {test::BinPath("zubpak"), "extract", "--password-file", "wrong", "headers.zub", "-C", root_.Sys("y")},
      root_.Sys());
  EXPECT_EQ(3, h.exitCode) << test::Describe(h);
  EXPECT_NE(std::string::npos, h.err.find("CRC failed in the encrypted file")) << h.err;
  // With encrypted headers the message names the archive itself, not an entry.
  EXPECT_NE(std::string::npos, h.err.find("headers.zub (wrong password ?)")) << h.err;
  EXPECT_FALSE(test::Exists(root_.Sys("y/src")));
}

TEST_F(EncryptionTest, NoPasswordIsAWrongPasswordForTheEntry) {
  Create("setup.run", {"--sfx", test::BinPath("zubsfx")});
  std::string dest = Fresh("out");
  test::RunResult r = test::Run({root_.Sys("setup.run"), "-s"}, dest);  // no terminal: the prompt cancels
  // Only a failure is required here, with no particular exit code.
  EXPECT_NE(0, r.exitCode);
  EXPECT_NE(std::string::npos, r.Both().find("Wrong password for src/small.txt")) << test::Describe(r);
  EXPECT_FALSE(test::Exists(dest + "/src"));

  test::RunResult x = test::Run({test::BinPath("zubpak"), "extract", "setup.run", "-C", root_.Sys("x")},
                                root_.Sys());
  // zubpak also points the user at --password-file.
  EXPECT_NE(std::string::npos, x.err.find("Wrong password for src/small.txt")) << test::Describe(x);
  EXPECT_NE(std::string::npos, x.err.find("--password-file")) << x.err;
}

TEST_F(EncryptionTest, HelpWarnsThatACommandLinePasswordIsVisible) {
  // Each of the four commands must mention --password-file and the warning about other users in
  // its help.
  for (const char* command : {"create", "extract", "list", "test"}) {
    SCOPED_TRACE(command);
    test::RunResult r = test::Run({test::BinPath("zubpak"), command, "--help"}, root_.Sys());
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("--password-file")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("other users")) << r.out;
  }
}

TEST_F(EncryptionTest, BadPasswordOptionsAreUsageErrors) {
  ASSERT_TRUE(test::WriteFile(root_.Sys("emptyfile"), "\n"));
  // Five forms: a 128-character password, an empty value after =, a missing file, a file holding
  // only a newline, and both options at once.
  const std::vector<std::vector<std::string>> kCases = {
      {"--password", std::string(128, 'x')},
      {"--password="},
      {"--password-file", "missing"},
      {"--password-file", "emptyfile"},
      {"--password", "a", "--password-file", "pw"},
  };
  for (const auto& options : kCases) {
    std::vector<std::string> argv = {test::BinPath("zubpak"), "create", "--method", "store"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"bad.zub", "src"});
    test::RunResult r = test::Run(argv, root_.Sys());
    // options[0] names the failing case in the message.
    EXPECT_EQ(2, r.exitCode) << options[0] << "\n" << test::Describe(r);
    // A usage error must not leave even a partly written archive.
    EXPECT_FALSE(test::Exists(root_.Sys("bad.zub")));
  }
}
