// Faults met on purpose by the built programs: a disk that fills up in the
// middle of a file (answered with Cancel, and with Retry once space is freed),
// a read error in the middle of the archive, an installer cut at each block
// boundary, too little memory for a PPMd model, destinations that cannot take
// the files, names too long for the file system, a volume that vanishes during
// the extraction and two installers writing into one folder at once. Each run
// must end with its message and exit code, no crash and no hang, with the
// unfinished output removed and the files made before it intact.
//
// Disk and read faults come from a small preloaded library (tests/fault) that
// fails write or read after a fixed number of bytes, so every run meets its
// fault at the same byte.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"
#include "zubpak/format/memory_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Shim() { return "LD_PRELOAD=" + test::BinPath("libzubfault.so"); }

// Deterministic bytes that a stored entry keeps as they are.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(((i + seed) * 2654435761u) >> 13);
  return s;
}

struct Content {
  std::string name, data;
};

// The three files of the test installers: a small one, a big one where the
// faults strike, a small one after it.
const std::vector<Content>& Files() {
  static const std::vector<Content> files = {
      {"first.txt", Pattern(1000, 1)}, {"big.bin", Pattern(300000, 2)}, {"last.txt", Pattern(500, 3)}};
  return files;
}

Bytes Archive() {
  std::vector<MemoryEntry> entries;
  for (const auto& f : Files()) entries.push_back(StoredEntry(f.name, Bytes(f.data.begin(), f.data.end())));
  return BuildArchive({}, entries);
}

// The names in a folder, not descending.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  test::Tree t = test::Scan(dir, false);
  for (const auto& [path, node] : t)
    if (!path.empty()) names.insert(path);
  return names;
}

struct TerminalRun {
  int exitCode = -1;
  bool timedOut = false;
  std::string screen;
};

// Runs argv on a pseudo-terminal in `folder` with the extra environment; at each
// prompt of the dialogue, `before` (if any) runs and then the reply is typed.
// The time-out only guards against a hang.
struct Step {
  std::string prompt, reply;
  std::string touch;  // a file made just before the reply ("" none)
};
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& folder,
                          const std::vector<std::string>& env, const std::vector<Step>& dialogue) {
  TerminalRun result;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  size_t next = 0, seen = 0;
  time_t deadline = time(nullptr) + 60;
  for (;;) {
    if (time(nullptr) > deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the program has gone
    result.screen.append(buffer, size_t(n));
    if (next < dialogue.size()) {
      size_t at = result.screen.find(dialogue[next].prompt, seen);
      if (at != std::string::npos) {
        seen = at + dialogue[next].prompt.size();
        if (!dialogue[next].touch.empty()) test::WriteFile(dialogue[next].touch, "");
        std::string reply = dialogue[next].reply + "\n";
        if (write(master, reply.data(), reply.size()) != ssize_t(reply.size())) break;
        ++next;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::WriteInstaller(root.Sys("setup.run"), Archive()));
    ASSERT_EQ(0, mkdir(Dest().c_str(), 0755));
  }
  std::string Dest() const { return root.Sys("dest"); }
  // The installer with -s, or zubpak extract -C, in the same environment.
  test::RunResult Run(bool byModule, const std::vector<std::string>& env = {}) {
    if (byModule) return test::Run({root.Sys("setup.run"), "-s"}, Dest(), "", env);
    return test::Run({test::BinPath("zubpak"), "extract", root.Sys("setup.run"), "-C", Dest()}, root.Sys(), "",
                     env);
  }
  // The files before `upTo` are whole; nothing else is in the destination.
  void ExpectOnlyFirst(size_t upTo) {
    std::set<std::string> want;
    for (size_t i = 0; i < upTo; ++i) {
      want.insert(Files()[i].name);
      EXPECT_TRUE(Files()[i].data == test::ReadFile(Dest() + "/" + Files()[i].name)) << Files()[i].name;
    }
    EXPECT_EQ(want, Names(Dest()));
  }

  test::TempDir root;
};

constexpr bool kPrograms[] = {true, false};
const char* Label(bool byModule) { return byModule ? "installer -s" : "zubpak extract"; }

}  // namespace

TEST_F(FaultTest, DiskFullInTheMiddleOfAFileCancelled) {
  for (bool byModule : kPrograms) {
    SCOPED_TRACE(Label(byModule));
    test::RemoveTree(Dest());
    ASSERT_EQ(0, mkdir(Dest().c_str(), 0755));
    test::RunResult r = Run(byModule, {Shim(), "ZUB_FAULT_WRITE_LIMIT=100000"});
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_EQ(5, r.exitCode) << test::Describe(r);
    // The module names the file as extracted, zubpak with its -C folder.
    EXPECT_NE(std::string::npos, r.Both().find(byModule ? "Write error in the file big.bin. Probably the disk is full"
                                                         : "dest/big.bin. Probably the disk is full"))
        << test::Describe(r);
    EXPECT_EQ(std::string::npos, r.Both().find('\\')) << test::Describe(r);  // names as the system writes them
    if (!byModule) {  // nobody can answer Retry here: the error is said once, not as a question and again
      const std::string all = r.Both(), said = "Probably the disk is full";
      EXPECT_EQ(all.find(said), all.rfind(said)) << test::Describe(r);
    }
    ExpectOnlyFirst(1);  // the unfinished big.bin is gone
  }
}

TEST_F(FaultTest, DiskFullInTheMiddleOfAFileRetriedAfterSpaceIsFreed) {
  const std::string freed = root.Sys("freed");
  TerminalRun r = RunOnTerminal({root.Sys("setup.run"), "-s"}, Dest(),
                                {Shim(), "ZUB_FAULT_WRITE_LIMIT=100000", "ZUB_FAULT_FREED=" + freed},
                                {{"[R]etry or [C]ancel? ", "r", freed}});
  ASSERT_FALSE(r.timedOut) << r.screen;
  EXPECT_EQ(0, r.exitCode) << r.screen;
  EXPECT_NE(std::string::npos, r.screen.find("Probably the disk is full")) << r.screen;
  ExpectOnlyFirst(3);
}

TEST_F(FaultTest, ReadErrorInTheMiddleOfTheArchive) {
  const long long moduleSize = test::SizeOf(test::BinPath("zubsfx"));
  for (bool byModule : kPrograms) {
    SCOPED_TRACE(Label(byModule));
    test::RemoveTree(Dest());
    ASSERT_EQ(0, mkdir(Dest().c_str(), 0755));
    // A drive that fails from an offset well inside big.bin.
    long long limit = moduleSize + 150000;
    test::RunResult r = Run(byModule, {Shim(), "ZUB_FAULT_READ_FILE=/setup.run",
                                       "ZUB_FAULT_READ_LIMIT=" + std::to_string(limit)});
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_EQ(2, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.Both().find("Read error in the file")) << test::Describe(r);
    ExpectOnlyFirst(1);
  }
}

// Cut at the end of the main header, after each entry, and just before the
// end block: the entries before the cut are extracted whole, the run says the
// archive ended early, and nothing else is made.
TEST_F(FaultTest, InstallerCutAtEveryBlockBoundary) {
  std::vector<MemoryEntry> entries;
  for (const auto& f : Files()) entries.push_back(StoredEntry(f.name, Bytes(f.data.begin(), f.data.end())));
  const size_t moduleSize = size_t(test::SizeOf(test::BinPath("zubsfx")));
  for (size_t k = 0; k <= entries.size(); ++k) {
    std::vector<MemoryEntry> before(entries.begin(), entries.begin() + long(k));
    const size_t boundary = moduleSize + BuildArchive({}, before, false).size();
    for (int shift : {0, 3}) {  // at the boundary, and three bytes into the next header
      SCOPED_TRACE("after " + std::to_string(k) + " entries, +" + std::to_string(shift));
      test::TempDir run;
      Bytes whole = test::ReadBytes(root.Sys("setup.run"));
      ASSERT_LT(boundary + size_t(shift), whole.size());
      whole.resize(boundary + size_t(shift));
      ASSERT_TRUE(test::WriteBytes(run.Sys("setup.run"), whole, 0755));
      ASSERT_EQ(0, mkdir(run.Sys("dest").c_str(), 0755));
      test::RunResult r = test::Run({run.Sys("setup.run"), "-s"}, run.Sys("dest"));
      ASSERT_TRUE(r.Exited()) << test::Describe(r);
      std::set<std::string> want;
      for (size_t i = 0; i < k; ++i) {
        want.insert(Files()[i].name);
        EXPECT_TRUE(Files()[i].data == test::ReadFile(run.Sys("dest/" + Files()[i].name)));
      }
      EXPECT_EQ(want, Names(run.Sys("dest")));
      // A cut at a boundary is an archive without its end block: what is there
      // is extracted (nothing at all: exit code 1). A cut inside a header is a
      // corrupt header (exit code 3).
      if (shift == 0) {
        EXPECT_EQ(k == 0 ? 1 : 0, r.exitCode) << test::Describe(r);
      } else {
        EXPECT_EQ(3, r.exitCode) << test::Describe(r);
        EXPECT_NE(std::string::npos, r.Both().find("header is corrupt")) << test::Describe(r);
      }
    }
  }
}

TEST_F(FaultTest, TooLittleMemoryForThePpmdModelEndsWithExitCode8) {
  ASSERT_TRUE(test::WriteFile(root.Sys("text.txt"), std::string(20000, 'a') + Pattern(5000, 4)));
  test::RunResult made = test::Run({test::BinPath("zubpak"), "create", "--method", "ppmd", "--ppmd-memory", "256",
                                    "--sfx", test::BinPath("zubsfx"), "ppmd.run", "text.txt"},
                                   root.Sys());
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  // 128 MB of address space: enough for the module, not for a 256 MB model.
  test::RunResult r =
      test::Run({"/usr/bin/prlimit", "--as=134217728", "--", root.Sys("ppmd.run"), "-s"}, Dest());
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(8, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.Both().find("Not enough memory")) << test::Describe(r);
  EXPECT_TRUE(Names(Dest()).empty());
}

TEST_F(FaultTest, DestinationsThatCannotTakeTheFiles) {
  // A file where a folder must go: that entry fails, the others are made.
  std::vector<MemoryEntry> entries = {StoredEntry("d/inner.txt", Bytes(5, 'i')),
                                      StoredEntry("ok.txt", Bytes(2, 'o'))};
  ASSERT_TRUE(test::WriteInstaller(root.Sys("folders.run"), BuildArchive({}, entries)));
  for (bool byModule : kPrograms) {
    SCOPED_TRACE(Label(byModule));
    test::RemoveTree(Dest());
    ASSERT_EQ(0, mkdir(Dest().c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(Dest() + "/d", "a file"));
    test::RunResult r = byModule ? test::Run({root.Sys("folders.run"), "-s"}, Dest())
                                 : test::Run({test::BinPath("zubpak"), "extract", root.Sys("folders.run"), "-C",
                                              Dest()},
                                             root.Sys());
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_EQ(9, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.Both().find(byModule ? "Cannot create d/inner.txt" : "dest/d/inner.txt"))
        << test::Describe(r);
    EXPECT_EQ("a file", test::ReadFile(Dest() + "/d"));
    EXPECT_EQ("oo", test::ReadFile(Dest() + "/ok.txt"));
  }
  // zubpak's destination is a file.
  ASSERT_TRUE(test::WriteFile(root.Sys("plain"), "x"));
  test::RunResult r =
      test::Run({test::BinPath("zubpak"), "extract", root.Sys("setup.run"), "-C", root.Sys("plain")}, root.Sys());
  EXPECT_EQ(9, r.exitCode) << test::Describe(r);
  EXPECT_EQ("x", test::ReadFile(root.Sys("plain")));
  // A read-only destination (only where permissions bind: not for root).
  if (geteuid() != 0) {
    test::RemoveTree(Dest());
    ASSERT_EQ(0, mkdir(Dest().c_str(), 0555));
    test::RunResult ro = Run(true);
    EXPECT_EQ(9, ro.exitCode) << test::Describe(ro);
    EXPECT_NE(std::string::npos, ro.Both().find("Cannot create first.txt")) << test::Describe(ro);
    chmod(Dest().c_str(), 0755);
  }
}

TEST_F(FaultTest, NamesTooLongForTheFileSystemFailOnTheirOwn) {
  const std::string longPart(300, 'n');  // more than the 255 bytes a name may have
  std::vector<MemoryEntry> entries = {StoredEntry("a.txt", Bytes(1, 'a')),
                                      StoredEntry(longPart + ".txt", Bytes(1, 'x')),
                                      StoredEntry("b.txt", Bytes(1, 'b'))};
  ASSERT_TRUE(test::WriteInstaller(root.Sys("long.run"), BuildArchive({}, entries)));
  for (bool byModule : kPrograms) {
    SCOPED_TRACE(Label(byModule));
    test::RemoveTree(Dest());
    ASSERT_EQ(0, mkdir(Dest().c_str(), 0755));
    test::RunResult r = byModule ? test::Run({root.Sys("long.run"), "-s"}, Dest())
                                 : test::Run({test::BinPath("zubpak"), "extract", root.Sys("long.run"), "-C",
                                              Dest()},
                                             root.Sys());
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_EQ(9, r.exitCode) << test::Describe(r);
    EXPECT_NE(std::string::npos, r.Both().find(byModule ? "Cannot create " + longPart : "dest/" + longPart))
        << test::Describe(r);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), Names(Dest()));
  }
}

TEST_F(FaultTest, VolumeThatVanishesDuringTheExtraction) {
  ASSERT_TRUE(test::WriteFile(root.Sys("data.bin"), Pattern(900000, 5)));
  const long long moduleSize = test::SizeOf(test::BinPath("zubsfx"));
  test::RunResult made = test::Run({test::BinPath("zubpak"), "create", "--method", "store", "--volume-size",
                                    std::to_string(moduleSize + 100000), "--sfx", test::BinPath("zubsfx"),
                                    "vol.run", "data.bin"},
                                   root.Sys());
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  ASSERT_TRUE(test::Exists(root.Sys("vol.part3.zub")));
  // The third volume is removed once the installer has read into the data of the first.
  test::RunResult r =
      test::Run({root.Sys("vol.part1.run"), "-s"}, Dest(), "",
                {Shim(), "ZUB_FAULT_READ_FILE=/vol.part1.run",
                 "ZUB_FAULT_READ_LIMIT=" + std::to_string(moduleSize + 1000),
                 "ZUB_FAULT_UNLINK=" + root.Sys("vol.part3.zub")});
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_FALSE(test::Exists(root.Sys("vol.part3.zub")));
  EXPECT_EQ(3, r.exitCode) << test::Describe(r);  // the split file fails its check
  EXPECT_NE(std::string::npos, r.Both().find("The required volume is absent")) << test::Describe(r);
  EXPECT_TRUE(Names(Dest()).empty()) << test::Paths(test::Scan(Dest(), false));  // the split file is not left
}

// Two installers of the same files into one folder at once. Which of them
// makes a file first varies from run to run; what must hold does not: both
// end by themselves, and every file in the folder is whole.
TEST_F(FaultTest, TwoInstallersIntoOneFolderAtOnce) {
  pid_t pids[2];
  for (pid_t& pid : pids) {
    pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(Dest().c_str()) != 0) _exit(127);
      std::string self = root.Sys("setup.run");
      execl(self.c_str(), self.c_str(), "-s", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    time_t deadline = time(nullptr) + 60;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (time(nullptr) > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "an installer hung";
      }
      usleep(20000);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == 0 || code == 9 || code == 255) << code;
  }
  for (const std::string& name : Names(Dest())) {
    bool known = false;
    for (const auto& f : Files())
      if (f.name == name) {
        known = true;
        EXPECT_TRUE(f.data == test::ReadFile(Dest() + "/" + name)) << name << " is not whole";
      }
    EXPECT_TRUE(known) << name;
  }
}

// zubpak create stopped by Ctrl-C, a kill or a hang-up in the middle of the
// archive (held at its first writes until the signal comes): exit code 255,
// neither the archive nor its temporary file left, and an archive of the same
// name made before is still there, whole.
TEST_F(FaultTest, CreateEndedBySignalLeavesNothingHalfWritten) {
  ASSERT_EQ(0, mkdir(root.Sys("in").c_str(), 0755));
  for (const auto& f : Files()) ASSERT_TRUE(test::WriteFile(root.Sys("in/" + f.name), f.data));
  const std::string before = "an archive made before\n";
  const std::string zubpak = test::BinPath("zubpak"), paused = root.Sys("paused");
  std::vector<std::string> env = {Shim(), "ZUB_FAULT_PAUSE_AT=100", "ZUB_FAULT_PAUSED=" + paused};
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {zubpak.c_str(), "create", "--level", "1", "--threads", "2", "a.zub", "in", nullptr};
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(test::WriteFile(root.Sys("a.zub"), before));
    unlink(paused.c_str());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(root.Sys().c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execve(argv[0], const_cast<char**>(argv), envp.data());
      _exit(127);
    }
    // The marker says the signal cannot come too early; the deadline only guards against a hang.
    for (int waited = 0; !test::Exists(paused) && waited < 6000; ++waited) usleep(10000);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_EQ(before, test::ReadFile(root.Sys("a.zub")));
    std::set<std::string> names;
    DIR* dir = opendir(root.Sys().c_str());
    ASSERT_NE(nullptr, dir);
    while (dirent* e = readdir(dir)) names.insert(e->d_name);
    closedir(dir);
    EXPECT_EQ((std::set<std::string>{".", "..", "a.zub", "dest", "in", "paused", "setup.run"}), names);
  }
}
