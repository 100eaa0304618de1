// A folder packed by zubpak and unpacked again, by the installer run with -s
// and by zubpak extract, comes back exactly: contents, names in several scripts,
// empty folders, permission bits and modification times to the 100 ns the
// archive keeps. Also the module file itself: its size limit, and that it never
// holds the bytes a search for the archive (or the message catalogue) would stop at.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

// A summer date seen from a winter day: both programs must convert with the
// same offset, or the times move by an hour.
const std::vector<std::string> kEnv = {"TZ=EST5EDT,M3.2.0,M11.1.0"};

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(gen() & 0xFF);
  return s;
}

void SetTime(const std::string& path, int64_t sec, long nsec) {
  timespec times[2] = {{time_t(sec), nsec}, {time_t(sec), nsec}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

mode_t CurrentUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

// The tree under root/src: every kind of content and name the installer must
// bring back. Returns what extraction must recreate: the same tree, with times
// cut to 100 ns, set-id and sticky bits dropped, folders kept u+rwx, and modes
// less the umask when not running as root.
test::Tree MakeSource(const std::string& root) {
  const std::string src = root + "/src";
  const struct {
    const char* path;
    std::string content;  // "/" marks a folder
    int mode;
    int64_t mtime;        // seconds since 1970
    long nsec;
  } kNodes[] = {
      {"readme.txt", "Hello\nsecond line\r\n\ttab and trailing space \n", 0644, 1623760496, 123456789},
      {"random.bin", RandomBytes(100000, 1), 0644, 1623760497, 0},
      {"empty.dat", "", 0644, 1609459200, 500000000},
      {"big/large.bin", RandomBytes(3 * 1024 * 1024 + 17, 2), 0644, 1700000001, 999999900},
      {"Größe.txt", "deutsch", 0644, 481000001, 100},
      {"Привет мир.txt", "кириллица", 0644, 1500000000, 42},
      {"中文文件.txt", "中文", 0644, 1400000000, 1},
      {"😀 emoji.txt", "emoji", 0644, 4070908800, 0},
      // Legal here though not on every system; the name must come back as it was.
      {"a:b?c*d\"e<f>g|h.txt", "punctuation", 0644, 1500000100, 0},
      {"Grüße:😀?.txt", "mixed", 0644, 1500000101, 0},
      {"tab\tname;3", "tab", 0644, 1500000102, 0},
      {" lead space and trail dot.", "spaces", 0644, 1500000103, 0},
      {"Ünïcödé", "/", 0755, 1300000000, 700},
      {"Ünïcödé/inner.txt", "inner", 0644, 1300000001, 800},
      {"run.sh", "#!/bin/sh\necho installed\n", 0755, 1600000000, 0},
      {"suid.sh", "#!/bin/sh\n", 04755, 1600000002, 0},
      {"secret.txt", "secret", 0600, 1600000004, 0},
      {"readonly.txt", "read only", 0444, 1600000006, 0},
      {"empty", "/", 0755, 1234567890, 0},
      {"a/b/c", "/", 0755, 1234567891, 300},
      {"private", "/", 0700, 1234567892, 0},
      {"private/key", "k", 0600, 1234567893, 0},
      {"locked", "/", 0555, 1234567894, 0},
      {"locked/file", "in a read-only folder", 0644, 1234567895, 0},
  };
  mkdir(src.c_str(), 0755);
  for (const auto& n : kNodes) {
    std::string path = src + "/" + n.path;
    for (size_t i = src.size() + 1; i < path.size(); ++i)
      if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    if (n.content == "/") mkdir(path.c_str(), 0755);
    else EXPECT_TRUE(test::WriteFile(path, n.content)) << path;
  }
  // Modes and times last, deepest first, so making a file does not touch its
  // folder's time and read-only folders are filled first.
  for (auto it = std::rbegin(kNodes); it != std::rend(kNodes); ++it) {
    std::string path = src + "/" + it->path;
    chmod(path.c_str(), mode_t(it->mode));
    SetTime(path, it->mtime, it->nsec);
  }
  for (const char* folder : {"big", "a/b", "a"}) SetTime(src + "/" + folder, 1111111111, 0);
  SetTime(src, 1222222222, 222222200);

  test::Tree expected = test::Scan(src);
  mode_t mask = geteuid() == 0 ? 0 : CurrentUmask();
  for (auto& [path, node] : expected) {
    node.mtimeNsec -= node.mtimeNsec % 100;
    node.mode &= 0777;
    if (node.kind == 'd') node.mode |= 0700;
    node.mode &= ~int(mask);
  }
  return expected;
}

std::string ListedName(const std::string& relative, char kind) {
  std::string name = "src" + (relative.empty() ? "" : "/" + relative);
  return kind == 'd' ? name + "/" : name;
}

}  // namespace

TEST(RoundTrip, InstallersAndZubpakRecreateTheTree) {
  const struct {
    const char* label;
    bool installer;  // an installer (--sfx) or a plain archive
    bool solid;
    bool byModule;   // extracted by running the installer with -s, or by zubpak extract
  } kCases[] = {
      {"installer -s", true, false, true},
      {"solid installer -s", true, true, true},
      {"plain archive, zubpak extract", false, false, false},
      {"solid installer, zubpak extract", true, true, false},
  };
  test::TempDir root;
  test::Tree expected = MakeSource(root.Sys());
  ASSERT_FALSE(HasFailure());
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string archive = c.installer ? "setup" + std::to_string(run) + ".run" : "plain.zub";
    std::vector<std::string> create = {test::BinPath("zubpak"), "create"};
    if (c.solid) create.push_back("--solid");
    if (c.installer) create.insert(create.end(), {"--sfx", test::BinPath("zubsfx")});
    create.insert(create.end(), {archive, "src"});
    test::RunResult made = test::Run(create, root.Sys(), "", kEnv);
    ASSERT_EQ(0, made.exitCode) << test::Describe(made);

    const std::string dest = root.Sys("out" + std::to_string(run++));
    test::RunResult r;
    if (c.byModule) {
      ASSERT_EQ(0, mkdir(dest.c_str(), 0755));
      r = test::Run({root.Sys(archive), "-s"}, dest, "", kEnv);
      EXPECT_EQ("", r.out);
      EXPECT_EQ("", r.err);
    } else {
      // The destination does not exist yet, two levels deep.
      r = test::Run({test::BinPath("zubpak"), "extract", root.Sys(archive), "-C", dest + "/x/y"}, root.Sys(),
                    "", kEnv);
      EXPECT_EQ("", r.err);
    }
    ASSERT_EQ(0, r.exitCode) << test::Describe(r);
    std::string where = c.byModule ? dest + "/src" : dest + "/x/y/src";
    EXPECT_EQ("", test::Diff(expected, test::Scan(where)));

    test::RunResult tested = test::Run({test::BinPath("zubpak"), "test", archive}, root.Sys(), "", kEnv);
    EXPECT_EQ(0, tested.exitCode) << test::Describe(tested);
    EXPECT_NE(std::string::npos, tested.out.find("All OK")) << tested.out;

    test::RunResult listed = test::Run({test::BinPath("zubpak"), "list", archive}, root.Sys(), "", kEnv);
    EXPECT_EQ(0, listed.exitCode) << test::Describe(listed);
    for (const auto& [path, node] : expected) {
      std::string name = " " + ListedName(path, node.kind) + "\n";
      EXPECT_NE(std::string::npos, listed.out.find(name)) << "not listed: " << name << listed.out;
    }
  }
}

// The module finds its archive in its own file whatever the name it was started
// under: here a relative path from another folder.
TEST(RoundTrip, InstallerStartedThroughARelativePath) {
  test::TempDir root;
  ASSERT_EQ(0, mkdir(root.Sys("pkg").c_str(), 0755));
  ASSERT_EQ(0, mkdir(root.Sys("bin").c_str(), 0755));
  ASSERT_EQ(0, mkdir(root.Sys("dest").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("pkg/f.txt"), "f"));
  test::RunResult made = test::Run(
      {test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx"), "bin/setup.run", "pkg"}, root.Sys());
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  EXPECT_NE(0, test::ModeOf(root.Sys("bin/setup.run")) & 0100) << "the installer is not executable";
  test::RunResult r = test::Run({"../bin/setup.run", "-s"}, root.Sys("dest"));
  ASSERT_EQ(0, r.exitCode) << test::Describe(r);
  EXPECT_EQ("f", test::ReadFile(root.Sys("dest/pkg/f.txt")));
}

TEST(ModuleFile, StaysWithinItsSizeAndNeverHoldsTheSearchedBytes) {
  // Built from pieces so that nothing here reads as the whole sequence by accident.
  std::string marker = "Zub";
  marker += '!';
  marker += "\x1a\x07";
  marker += '\0';
  const std::string catalogueStart = std::string("**") + "*messages***";
  ASSERT_EQ(7u, marker.size());
  ASSERT_EQ(14u, catalogueStart.size());
  const struct {
    const char* file;
    size_t limit;
    bool required;
  } kModules[] = {
      {"zubsfx", 262144, true},
      {"zubsfx.exe", 448 * 1024, false},
      {"zubsfx32.exe", 448 * 1024, false},
  };
  for (const auto& m : kModules) {
    SCOPED_TRACE(m.file);
    std::string path = test::BinPath(m.file);
    if (!m.required && !test::Exists(path)) continue;
    std::vector<uint8_t> bytes = test::ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), m.limit);
    std::string image(bytes.begin(), bytes.end());
    EXPECT_EQ(std::string::npos, image.find(marker)) << "the archive marker";
    EXPECT_EQ(std::string::npos, image.find(catalogueStart.substr(0, 13))) << "the catalogue's opening";
  }
}
