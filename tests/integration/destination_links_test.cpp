// Links already in the destination, through both programs (the installer with
// -s in the destination, zubpak extract -C): a folder link on the way to an
// output is followed only when it belongs to the running user or to root; a
// link of anyone else makes its entries fail with exit code 9 and nothing is
// written through it, while the other entries are extracted. A folder swapped
// for a link after its check cannot redirect a write. A file that is itself a
// link is replaced, never written through.
//
// Owners are changed with lchown, so the cases run only as root (as CI does).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"
#include "zubpak/format/memory_archive.h"

namespace {

constexpr uid_t kOtherUser = 12345;
constexpr uint32_t kOldDosTime = (21u << 25) | (2u << 21) | (3u << 16) | (4u << 11);  // 2001-02-03 04:00

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class DestinationLinks : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "changing a link's owner needs root";
    MakeFolders();
  }
  void MakeFolders() {
    ASSERT_EQ(0, mkdir(Root().Sys("dest").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Root().Sys("outside").c_str(), 0755));
  }
  const test::TempDir& Root() const { return *base; }
  bool ByModule() const { return GetParam(); }
  std::string Dest(const std::string& rel = "") const { return Root().Sys("dest") + (rel.empty() ? "" : "/" + rel); }
  void Link(const std::string& rel, const std::string& target, uid_t owner) {
    ASSERT_EQ(0, symlink(target.c_str(), Dest(rel).c_str()));
    ASSERT_EQ(0, lchown(Dest(rel).c_str(), owner, owner));
  }
  test::RunResult Extract(const std::vector<MemoryEntry>& entries, const std::vector<std::string>& env = {}) {
    EXPECT_TRUE(test::WriteInstaller(Root().Sys("setup.run"), BuildArchive({}, entries)));
    if (ByModule()) return test::Run({Root().Sys("setup.run"), "-s"}, Dest(), "", env);
    return test::Run({test::BinPath("zubpak"), "extract", "-q", Root().Sys("setup.run"), "-C", Dest()},
                     Root().Sys(), "", env);
  }
  // Files in docs, an entry elsewhere, and the folder entry docs after its
  // contents, as zubpak stores them.
  static std::vector<MemoryEntry> DocsArchive() {
    return {StoredEntry("docs/readme.txt", Bytes("new")), StoredEntry("docs/sub/deep.txt", Bytes("deep")),
            StoredEntry("other.txt", Bytes("other")), FolderEntry("docs", kOldDosTime)};
  }
  // What is in the folder outside the destination.
  std::vector<std::string> Outside() const {
    std::vector<std::string> names;
    DIR* d = opendir(Root().Sys("outside").c_str());
    while (dirent* e = d != nullptr ? readdir(d) : nullptr)
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    if (d != nullptr) closedir(d);
    return names;
  }

  test::TempDir root;
  const test::TempDir* base = &root;
};

TEST_P(DestinationLinks, LinkOfAnotherUserIsNotFollowed) {
  Link("docs", root.Sys("outside"), kOtherUser);
  test::RunResult r = Extract(DocsArchive());
  EXPECT_EQ(9, r.exitCode) << test::Describe(r);
  EXPECT_NE(std::string::npos, r.Both().find("Cannot create")) << test::Describe(r);
  EXPECT_EQ(std::string::npos, r.Both().find("already exists")) << test::Describe(r);
  EXPECT_TRUE(Outside().empty());  // nothing written, no folder made through it
  EXPECT_EQ("other", test::ReadFile(Dest("other.txt")));
  struct stat st;
  ASSERT_EQ(0, lstat(Dest("docs").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link itself is left alone
}

TEST_P(DestinationLinks, LinkOfRootOrTheUserIsFollowed) {
  // root is the running user here: a link of either is followed.
  Link("docs", "../outside", 0);
  struct stat before;
  ASSERT_EQ(0, stat(root.Sys("outside").c_str(), &before));
  test::RunResult r = Extract(DocsArchive());  // no input: a question would fail the run
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  EXPECT_EQ(std::string::npos, r.Both().find("already exists")) << test::Describe(r);
  EXPECT_EQ("new", test::ReadFile(root.Sys("outside/readme.txt")));
  EXPECT_EQ("deep", test::ReadFile(root.Sys("outside/sub/deep.txt")));
  EXPECT_EQ("other", test::ReadFile(Dest("other.txt")));
  // The folder entry is the linked folder: it got the entry's time (2001).
  struct stat after;
  ASSERT_EQ(0, stat(root.Sys("outside").c_str(), &after));
  EXPECT_LT(after.st_mtime, before.st_mtime - 365 * 86400);
  EXPECT_EQ(0, lstat(Dest("docs").c_str(), &after));
  EXPECT_TRUE(S_ISLNK(after.st_mode));
}

TEST_P(DestinationLinks, LinkDeeperOnTheWayIsCheckedToo) {
  ASSERT_EQ(0, mkdir(Dest("docs").c_str(), 0777));
  Link("docs/sub", root.Sys("outside"), kOtherUser);
  test::RunResult r = Extract(DocsArchive());
  EXPECT_EQ(9, r.exitCode) << test::Describe(r);
  EXPECT_TRUE(Outside().empty());
  EXPECT_EQ("new", test::ReadFile(Dest("docs/readme.txt")));
  EXPECT_EQ("other", test::ReadFile(Dest("other.txt")));
}

TEST_P(DestinationLinks, DestinationReachedThroughAnyLinkIsTheUsersChoice) {
  if (ByModule()) GTEST_SKIP() << "the installer runs in its destination";
  ASSERT_EQ(0, rmdir(Dest().c_str()));
  ASSERT_EQ(0, symlink(root.Sys("outside").c_str(), Dest().c_str()));
  ASSERT_EQ(0, lchown(Dest().c_str(), kOtherUser, kOtherUser));
  test::RunResult r = Extract(DocsArchive());
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  EXPECT_EQ("new", test::ReadFile(root.Sys("outside/docs/readme.txt")));
}

TEST_P(DestinationLinks, FileThatIsALinkIsReplaced) {
  ASSERT_TRUE(test::WriteFile(root.Sys("outside/target"), "keep"));
  Link("other.txt", root.Sys("outside/target"), kOtherUser);
  // An installer whose script replaces existing files, made as authors do.
  ASSERT_EQ(0, mkdir(root.Sys("pkg").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("pkg/other.txt"), "other"));
  ASSERT_TRUE(test::WriteFile(root.Sys("script.txt"), "Overwrite=1\n"));
  test::RunResult made = test::Run({test::BinPath("zubpak"), "create", "--sfx", test::BinPath("zubsfx"), "--script",
                                    root.Sys("script.txt"), root.Sys("setup.run"), "other.txt"},
                                   root.Sys("pkg"));
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  test::RunResult r =
      ByModule() ? test::Run({root.Sys("setup.run"), "-s"}, Dest())
                 : test::Run({test::BinPath("zubpak"), "extract", "-q", "--overwrite", "always", root.Sys("setup.run"),
                              "-C", Dest()}, root.Sys());
  EXPECT_EQ(0, r.exitCode) << test::Describe(r);
  EXPECT_EQ("keep", test::ReadFile(root.Sys("outside/target")));
  struct stat st;
  ASSERT_EQ(0, lstat(Dest("other.txt").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("other", test::ReadFile(Dest("other.txt")));
}

// A folder is swapped for a link of another user at the moment the program
// has checked and opened it, or just before it creates the file: the write
// still lands in the folder that was checked (moved away now), never outside.
TEST_P(DestinationLinks, FolderSwappedForALinkAfterItsCheckCannotRedirect) {
  for (const char* when : {"open", "create"}) {
    for (const char* folder : {"docs", "docs/sub"}) {
      SCOPED_TRACE(std::string(when) + " " + folder);
      test::TempDir fresh;
      base = &fresh;
      MakeFolders();
      ASSERT_EQ(0, mkdir(Dest("docs").c_str(), 0755));
      ASSERT_EQ(0, mkdir(Dest("docs/sub").c_str(), 0755));
      std::vector<MemoryEntry> entries = {
          StoredEntry(std::string(folder) + "/a.txt", Bytes(std::string(300000, 'a')))};
      test::RunResult r = Extract(entries, {"LD_PRELOAD=" + test::BinPath("libzubfault.so"),
                                            "ZUB_FAULT_SWAP=" + Dest(folder), "ZUB_FAULT_SWAP_TO=" + Root().Sys("outside"),
                                            std::string("ZUB_FAULT_SWAP_WHEN=") + when});
      EXPECT_TRUE(r.Exited()) << test::Describe(r);
      struct stat st;
      ASSERT_EQ(0, lstat(Dest(folder).c_str(), &st)) << "the shim swapped nothing";
      ASSERT_TRUE(S_ISLNK(st.st_mode)) << "the shim swapped nothing";
      EXPECT_TRUE(Outside().empty());
      EXPECT_EQ(0, r.exitCode) << test::Describe(r);
      EXPECT_EQ(300000u, test::ReadFile(Dest(folder) + ".moved/a.txt").size());
      base = &root;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DestinationLinks, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Installer" : "Zubpak"; });

}  // namespace
