// zubpak --sfx: module names are found beside zubpak (a build tree) before the
// installed folder lib/zubpak; anything else is a path and is kept as given.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "test_util.h"
#include "zubpak/create/module_locator.h"

namespace {

using test::TempDir;
using test::WriteFile;

TEST(ModuleLocator, NamesStandForTheirFilesBesideAndInLibZubpak) {
  using V = std::vector<std::string>;
  const struct {
    const char* value;
    V candidates;
  } kCases[] = {
      {"linux", {"/usr/bin/zubsfx", "/usr/lib/zubpak/zubsfx"}},
      {"windows", {"/usr/bin/zubsfx32.exe", "/usr/lib/zubpak/zubsfx32.exe"}},
      {"windows64", {"/usr/bin/zubsfx.exe", "/usr/lib/zubpak/zubsfx.exe"}},
      // Not names: paths, kept exactly as given.
      {"./linux", {}}, {"Linux", {}}, {"windows32", {}}, {"/opt/zubsfx", {}}, {"zubsfx", {}}, {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.candidates, ModuleCandidates(c.value, "/usr/bin/zubpak"));
    if (c.candidates.empty()) {
      std::string path = "unchanged", error;
      EXPECT_TRUE(LocateModule(c.value, "/usr/bin/zubpak", &path, &error));
      EXPECT_EQ(c.value, path);
    }
  }
}

// A tree like an installed prefix that is also a build folder: bin/ holds
// zubpak and perhaps the modules, lib/zubpak/ the installed ones.
class ModulePrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, mkdir(dir.Sys("bin").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.Sys("lib").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.Sys("lib/zubpak").c_str(), 0755));
    program = dir.Sys("bin/zubpak");
  }
  std::string Locate(const std::string& name, bool expectFound = true) {
    std::string path, error;
    EXPECT_EQ(expectFound, LocateModule(name, program, &path, &error)) << error;
    return expectFound ? path : error;
  }
  TempDir dir;
  std::string program;
};

TEST_F(ModulePrefix, BesideTheProgramWinsOverTheInstalledFolder) {
  ASSERT_TRUE(WriteFile(dir.Sys("lib/zubpak/zubsfx"), "installed"));
  ASSERT_TRUE(WriteFile(dir.Sys("lib/zubpak/zubsfx.exe"), "installed 64"));
  ASSERT_TRUE(WriteFile(dir.Sys("bin/zubsfx"), "built"));
  EXPECT_EQ(dir.Sys("bin/zubsfx"), Locate("linux"));
  EXPECT_EQ(dir.Sys("lib/zubpak/zubsfx.exe"), Locate("windows64"));
}

TEST_F(ModulePrefix, AMissingModuleNamesEveryPlaceTried) {
  ASSERT_TRUE(WriteFile(dir.Sys("lib/zubpak/zubsfx.exe"), "the 64-bit one only"));
  ASSERT_EQ(0, mkdir(dir.Sys("bin/zubsfx32.exe").c_str(), 0755));  // a folder is no module
  EXPECT_EQ("no windows module: looked for " + dir.Sys("bin/zubsfx32.exe") + " and " +
                dir.Sys("lib/zubpak/zubsfx32.exe"),
            Locate("windows", false));
}

}  // namespace
