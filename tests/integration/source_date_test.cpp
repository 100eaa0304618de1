// SOURCE_DATE_EPOCH: two trees of the same files whose times differ only after
// it give byte-identical installers, and the installed files and folders carry
// the clamped times; earlier times are kept as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"

namespace {

constexpr int64_t kLimit = 1600000000;       // 2020-09-13
constexpr int64_t kOlder = 1500000000;       // 2017-07-14: stays
constexpr int64_t kNewerA = 1700000000;      // 2023-11-14
constexpr int64_t kNewerB = 1750000000;      // 2025-06-15

void SetTime(const std::string& path, int64_t seconds, long nanoseconds) {
  struct timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

class SourceDate : public testing::Test {
 protected:
  // root/NAME/pkg: an old file, a new file and a new folder; newer is the new time.
  void MakeTree(const std::string& name, int64_t newer, long nanoseconds) {
    ASSERT_EQ(0, mkdir(root.Sys(name).c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.Sys(name + "/pkg").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.Sys(name + "/pkg/sub").c_str(), 0755));
    ASSERT_TRUE(test::WriteFile(root.Sys(name + "/pkg/old.txt"), "kept as it was"));
    ASSERT_TRUE(test::WriteFile(root.Sys(name + "/pkg/sub/new.txt"), "changed in the checkout"));
    SetTime(root.Sys(name + "/pkg/old.txt"), kOlder, 0);
    SetTime(root.Sys(name + "/pkg/sub/new.txt"), newer, nanoseconds);
    SetTime(root.Sys(name + "/pkg/sub"), newer + 5, nanoseconds);
    SetTime(root.Sys(name + "/pkg"), newer + 9, 0);
  }
  test::RunResult Create(const std::string& name, const std::vector<std::string>& env) {
    return test::Run({test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx"),
                      root.Sys(name + ".run"), "pkg"},
                     root.Sys(name), "", env);
  }

  test::TempDir root;
};

TEST_F(SourceDate, TreesThatDifferOnlyInNewerTimesGiveTheSameInstaller) {
  MakeTree("a", kNewerA, 123456700);
  MakeTree("b", kNewerB, 0);
  const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=" + std::to_string(kLimit)};
  test::RunResult a = Create("a", env);
  ASSERT_EQ(0, a.exitCode) << test::Describe(a);
  test::RunResult b = Create("b", env);
  ASSERT_EQ(0, b.exitCode) << test::Describe(b);
  EXPECT_EQ(test::ReadBytes(root.Sys("a.run")), test::ReadBytes(root.Sys("b.run")));

  // Without it the times are stored as they are, so the installers differ.
  test::RunResult c = Create("b", {"SOURCE_DATE_EPOCH="});
  ASSERT_EQ(0, c.exitCode) << test::Describe(c);
  EXPECT_NE(test::ReadBytes(root.Sys("a.run")), test::ReadBytes(root.Sys("b.run")));

  // Installed: the newer entries carry the limit, the older one its own time.
  ASSERT_EQ(0, mkdir(root.Sys("dest").c_str(), 0755));
  test::RunResult run = test::Run({root.Sys("a.run"), "-s"}, root.Sys("dest"));
  ASSERT_EQ(0, run.exitCode) << test::Describe(run);
  const struct {
    const char* path;
    int64_t seconds;
  } kTimes[] = {{"pkg/old.txt", kOlder}, {"pkg/sub/new.txt", kLimit}, {"pkg/sub", kLimit}, {"pkg", kLimit}};
  test::Tree tree = test::Scan(root.Sys("dest"));
  for (const auto& t : kTimes) {
    SCOPED_TRACE(t.path);
    ASSERT_EQ(1u, tree.count(t.path));
    EXPECT_EQ(t.seconds, tree[t.path].mtimeSec);
    EXPECT_EQ(0, tree[t.path].mtimeNsec);
  }
  EXPECT_EQ("changed in the checkout", tree["pkg/sub/new.txt"].content);
}

TEST_F(SourceDate, AValueThatIsNoNumberIsIgnoredWithAWarning) {
  MakeTree("a", kNewerA, 0);
  for (const char* value : {"soon", "-5", "12x"}) {
    SCOPED_TRACE(value);
    test::RunResult made = Create("a", {std::string("SOURCE_DATE_EPOCH=") + value});
    EXPECT_EQ(0, made.exitCode) << test::Describe(made);
    EXPECT_NE(std::string::npos, made.err.find("SOURCE_DATE_EPOCH is not a number of seconds; ignored"))
        << made.err;
  }
}

}  // namespace
