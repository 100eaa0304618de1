// Large files as zubpak packs them piece by piece: exact round trips through
// the module's decoder at every kind of parse, the same archive for every
// thread count, memory that does not grow with the file, and the installer
// defaults (solid unless --no-solid). Solid streams cut into groups packed
// on several threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>

#include "integration/process.h"
#include "unit/test_util.h"
#include "zubpak/create/create.h"
#include "zubpak/format/encryption.h"

namespace {

test::RunResult Zubpak(const std::vector<std::string>& args, const std::string& folder, int timeout = 300) {
  std::vector<std::string> argv = {test::BinPath("zubpak")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::Run(argv, folder, "", {}, timeout);
}

// Text-like lines, runs, table records and noise mixed, from a fixed seed;
// with elf, the file begins like an x86-64 ELF file whose code segment runs
// from 1 MiB to 6 MiB (across the pieces of a large file) and holds near calls,
// so the x86 filter is chosen for its code.
std::string Generated(size_t size, uint32_t seed, bool elf) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size);
  if (elf) {
    std::string header(64 + 2 * 56, '\0');
    auto put = [&header](size_t at, uint64_t v, int n) {
      for (int i = 0; i < n; ++i) header[at + size_t(i)] = char(v >> (8 * i));
    };
    header.replace(0, 7, "\x7f" "ELF\x02\x01\x01");
    put(16, 3, 2);      // shared object
    put(18, 0x3e, 2);   // x86-64
    put(32, 64, 8);     // program headers right after this header
    put(54, 56, 2);
    put(56, 2, 2);
    const uint64_t segments[2][3] = {{4, 0, 1 << 20}, {5, 1 << 20, 5 << 20}};  // flags, offset, size
    for (int i = 0; i < 2; ++i) {
      const size_t h = 64 + size_t(i) * 56;
      put(h, 1, 4);  // loaded
      put(h + 4, segments[i][0], 4);
      put(h + 8, segments[i][1], 8);
      put(h + 32, segments[i][2], 8);
    }
    s += header;
  }
  const char* words[] = {"install ", "the ", "archive ", "module ", "window ", "folder ", "\n", "size ", "of "};
  while (s.size() < size) {
    switch (rng() % 5) {
      case 0:
        for (int k = 0; k < 40; ++k) s += words[rng() % 9];
        break;
      case 1: {  // the letter drawn first, then the length, in that order on every compiler
        const char letter = char('a' + rng() % 26);
        s.append(100 + rng() % 900, letter);
        break;
      }
      case 2:
        for (int k = 0; k < 200; ++k) {
          uint32_t v = 1000 + k * 3 + rng() % 4;
          s.append(reinterpret_cast<const char*>(&v), 4);
        }
        break;
      case 3:
        for (int k = 0; k < 300; ++k) s += char(rng());
        break;
      default:
        for (int k = 0; k < 100; ++k) {  // near calls to a few targets
          int32_t rel = int32_t(rng() % 4096) - 2048 - int32_t(s.size() & 0xFFF);
          s += '\xe8';
          s.append(reinterpret_cast<const char*>(&rel), 4);
          s += elf ? "\x48\x89\xc7" : "abc";
        }
    }
  }
  s.resize(size);
  return s;
}

// root/d holds two files larger than what zubpak reads whole, and a small one.
class StreamFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(root.Sys("d").c_str(), 0755));
    big = Generated(9 << 20, 7, false);
    code = Generated((8 << 20) + 4096, 8, true);
    ASSERT_TRUE(test::WriteFile(root.Sys("d/big.txt"), big));
    ASSERT_TRUE(test::WriteFile(root.Sys("d/code.so"), code));
    ASSERT_TRUE(test::WriteFile(root.Sys("d/small.txt"), "small"));
  }
  void ExpectRoundTrip(const std::string& archive, const std::vector<std::string>& extra = {}) {
    std::string out = "out-" + archive;
    std::vector<std::string> args = {"extract", archive, "-C", out};
    args.insert(args.end(), extra.begin(), extra.end());
    test::RunResult r = Zubpak(args, root.Sys());
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    EXPECT_TRUE(test::ReadFile(root.Sys(out + "/d/big.txt")) == big);
    EXPECT_TRUE(test::ReadFile(root.Sys(out + "/d/code.so")) == code);
    EXPECT_EQ("small", test::ReadFile(root.Sys(out + "/d/small.txt")));
  }

  test::TempDir root;
  std::string big, code;
};

}  // namespace

TEST_F(StreamFixture, LargeFilesRoundTripAtEveryParseAndMethod) {
  const struct {
    const char* name;
    std::vector<std::string> options;
  } kCases[] = {
      {"greedy", {"--level", "1"}},
      {"lazy-solid", {"--level", "3", "--solid"}},
      {"priced-solid", {"--level", "4", "--solid"}},
      {"priced-deep-solid", {"--level", "5", "--solid"}},
      {"ppmd-solid", {"--method", "ppmd", "--solid"}},
      {"encrypted", {"--level", "1", "--password", "pw"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string archive = std::string(c.name) + ".zub";
    std::vector<std::string> args = {"create", archive, "d"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    test::RunResult r = Zubpak(args, root.Sys());
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    struct stat st;
    ASSERT_EQ(0, stat(root.Sys(archive).c_str(), &st));
    EXPECT_LT(st.st_size, off_t((big.size() + code.size()) * 3 / 4));  // packed, not stored
    std::vector<std::string> password;
    if (std::string(c.name) == "encrypted") password = {"--password", "pw"};
    ExpectRoundTrip(archive, password);
  }
}

TEST_F(StreamFixture, ArchiveIsTheSameForEveryThreadCount) {
  for (const char* level : {"1", "4", "5"}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(0, Zubpak({"create", "--level", level, "--solid", "--threads", "1", "one.zub", "d"}, root.Sys()).exitCode);
    ASSERT_EQ(0, Zubpak({"create", "--level", level, "--solid", "--threads", "2", "two.zub", "d"}, root.Sys()).exitCode);
    std::string one = test::ReadFile(root.Sys("one.zub")), two = test::ReadFile(root.Sys("two.zub"));
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == two) << "sizes " << one.size() << " and " << two.size();
  }
  test::RunResult r = Zubpak({"create", "--threads", "0", "x.zub", "d"}, root.Sys());
  EXPECT_EQ(2, r.exitCode) << test::Describe(r);
}

// A 1 GiB file (sparse: zeros cost no disk) packed under a 400 MB address-space
// limit: a packer that held the file whole could not even allocate it.
TEST_F(StreamFixture, MemoryDoesNotGrowWithTheFile) {
  ASSERT_EQ(0, mkdir(root.Sys("sparse").c_str(), 0755));
  int fd = open(root.Sys("sparse/zeros.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, off_t(1) << 30));
  ASSERT_EQ(1, pwrite(fd, "x", 1, (off_t(1) << 30) - 1));
  close(fd);
  test::RunResult r = test::Run({"/bin/sh", "-c", "ulimit -v 400000 && exec \"$0\" create --level 1 --threads 2 z.zub sparse",
                                 test::BinPath("zubpak")},
                                root.Sys(), "", {}, 900);
  ASSERT_EQ(0, r.exitCode) << test::Describe(r);
  r = Zubpak({"test", "z.zub"}, root.Sys(), 900);
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
}

TEST_F(StreamFixture, InstallersAreSolidUnlessAskedOtherwise) {
  const std::string module = test::BinPath("zubsfx");
  ASSERT_EQ(0, Zubpak({"create", "--level", "1", "--sfx", module, "default.run", "d"}, root.Sys()).exitCode);
  ASSERT_EQ(0, Zubpak({"create", "--level", "1", "--sfx", module, "--solid", "solid.run", "d"}, root.Sys()).exitCode);
  ASSERT_EQ(0, Zubpak({"create", "--level", "1", "--sfx", module, "--no-solid", "apart.run", "d"}, root.Sys()).exitCode);
  ASSERT_EQ(0, Zubpak({"create", "--level", "1", "plain.zub", "d"}, root.Sys()).exitCode);
  ASSERT_EQ(0, Zubpak({"create", "--level", "1", "--no-solid", "apart.zub", "d"}, root.Sys()).exitCode);
  std::string solid = test::ReadFile(root.Sys("solid.run"));
  EXPECT_TRUE(test::ReadFile(root.Sys("default.run")) == solid);
  EXPECT_FALSE(test::ReadFile(root.Sys("apart.run")) == solid);
  EXPECT_TRUE(test::ReadFile(root.Sys("plain.zub")) == test::ReadFile(root.Sys("apart.zub")));
  ExpectRoundTrip("default.run");
}

// Groups of a few kilobytes, so that a small tree makes many: root/d holds
// files that share much of their text, an empty file where a group begins
// (the packed file after it must start the stream afresh, since a stored
// entry leaves the decoder as it is) and a subfolder.
class GroupFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(root.Sys("d").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.Sys("d/sub").c_str(), 0755));
    const std::string common = Generated(20000, 1, false);
    const char* names[] = {"d/a.txt", "d/c.txt", "d/d.bin", "d/sub/e.txt"};
    for (uint32_t i = 0; i < 4; ++i) files[names[i]] = common + Generated(20000, 10 + i, i == 2) + common;
    files["d/b.empty"] = "";
    for (const auto& f : files) ASSERT_TRUE(test::WriteFile(root.Sys(f.first), f.second));
  }
  // Packs d with the library, groups of 32 KB unless told otherwise; the
  // first volume's name, or "" when packing failed.
  std::string Create(const std::string& archive, CreateOptions options, int threads, uint64_t groupBytes = 32768) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr || chdir(root.Sys().c_str()) != 0) return "";
    options.archive = archive;
    options.paths = {"d"};
    options.threads = threads;
    options.groupBytes = groupBytes;
    std::vector<std::string> volumes;
    int code = CreateArchive(options, &volumes);
    EXPECT_EQ(0, chdir(cwd));
    EXPECT_EQ(0, code);
    return code != 0 ? "" : volumes.empty() ? archive : volumes[0];
  }
  void ExpectExtracted(const std::string& first, const std::vector<std::string>& extra) {
    std::string out = "out-" + first;
    std::vector<std::string> args = {"extract", first, "-C", out};
    args.insert(args.end(), extra.begin(), extra.end());
    test::RunResult r = Zubpak(args, root.Sys());
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    for (const auto& f : files) EXPECT_TRUE(test::ReadFile(root.Sys(out + "/" + f.first)) == f.second) << f.first;
  }
  // Nothing but archives and extracted folders: no group's temporary file.
  void ExpectNoTemporaryFiles() {
    DIR* dir = opendir(root.Sys().c_str());
    ASSERT_NE(nullptr, dir);
    while (dirent* e = readdir(dir)) EXPECT_EQ(nullptr, strstr(e->d_name, "zubpak-tmp")) << e->d_name;
    closedir(dir);
  }

  test::TempDir root;
  std::map<std::string, std::string> files;
};

TEST_F(GroupFixture, GroupsGiveTheSameArchiveForEveryThreadCountAndExtractWhole) {
  const struct {
    const char* name;
    PackMethod method;
    int level;
    bool solid;
    uint64_t volumeSize;
  } kCases[] = {
      {"greedy", PackMethod::Lz, 1, true, 0},
      {"priced", PackMethod::Lz, 5, true, 0},
      {"apart", PackMethod::Lz, 5, false, 0},
      {"ppmd", PackMethod::Ppmd, 3, true, 0},
      {"volumes", PackMethod::Lz, 3, true, 40000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CreateOptions options;
    options.method = c.method;
    options.level = c.level;
    options.solid = c.solid;
    options.volumeSize = c.volumeSize;
    std::string archives[3];
    for (int threads = 1; threads <= 3; ++threads) {
      std::string first = Create(std::string(c.name) + std::to_string(threads) + ".zub", options, threads);
      ASSERT_FALSE(first.empty());
      ExpectExtracted(first, {});
      archives[threads - 1] = test::ReadFile(root.Sys(first));
    }
    EXPECT_TRUE(archives[0] == archives[1]);
    EXPECT_TRUE(archives[0] == archives[2]);
    // One group (the default size) is another stream.
    std::string whole = Create(std::string(c.name) + "-whole.zub", options, 2, 0);
    if (c.solid) {
      EXPECT_FALSE(test::ReadFile(root.Sys(whole)) == archives[0]);
    }
  }
  ExpectNoTemporaryFiles();
}

// Keys are derived for every entry on every thread at once (each entry has a
// salt of its own): they must not share any working state.
TEST_F(GroupFixture, EncryptedGroupsExtractWithThePassword) {
  for (bool solid : {true, false}) {
    SCOPED_TRACE(solid);
    ZubpakCipher cipher;
    strcpy(cipher.password, "group secret");
    cipher.headers = true;
    CreateOptions options;
    options.solid = solid;
    options.cipher = &cipher;
    std::string first = Create(solid ? "sealed.zub" : "apart.zub", options, 4, solid ? 32768 : 1);
    ASSERT_FALSE(first.empty());
    ExpectExtracted(first, {"--password", "group secret"});
  }
  ExpectNoTemporaryFiles();
}

// A write that fails in a group packed beside the others, or while a group is
// appended: the write error, and neither the archive nor any temporary file
// left behind.
TEST_F(GroupFixture, WriteErrorInAnyGroupLeavesNothingBehind) {
  CreateOptions whole;
  whole.solid = true;
  const std::string name = Create("whole.zub", whole, 2);
  ASSERT_FALSE(name.empty());
  const rlim_t size = rlim_t(test::ReadFile(root.Sys(name)).size());
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
  // Within a group's own file; past the first groups, as the later ones are appended.
  for (rlim_t limit : {size / 5, size * 3 / 4}) {
    SCOPED_TRACE(limit);
    CreateOptions options;
    options.solid = true;
    options.archive = root.Sys("full.zub");
    options.paths = {"d"};
    options.threads = 2;
    options.groupBytes = 32768;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(root.Sys().c_str()));
    struct rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int code = CreateArchive(options);
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(5, code);
    EXPECT_FALSE(test::Exists(root.Sys("full.zub")));
    ExpectNoTemporaryFiles();
  }
  signal(SIGXFSZ, oldHandler);
}

// A slow first group and hundreds of small ones behind it: groups are packed
// only a few ahead of the one the archive waits for, so the files they hold
// open stay few (here under a limit of 64 open files in all).
TEST_F(GroupFixture, GroupsRunOnlyAFewAheadOfTheArchive) {
  ASSERT_EQ(0, mkdir(root.Sys("many").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("many/a.big"), Generated(1 << 20, 5, false)));
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(test::WriteFile(root.Sys("many/f" + std::to_string(i)), "small"));
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(root.Sys().c_str()));
  CreateOptions options;
  options.level = 4;
  options.archive = "many.zub";
  options.paths = {"many"};
  options.threads = 4;
  options.groupBytes = 1;  // every file a group of its own
  struct rlimit few = saved;
  few.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &few));
  int code = CreateArchive(options);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(0, code);
  test::RunResult r = Zubpak({"test", "many.zub"}, root.Sys());
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  ExpectNoTemporaryFiles();
}
