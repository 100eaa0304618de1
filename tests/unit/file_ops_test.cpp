// File-system operations on real folders: CreateDir's results, folder chains,
// attributes and Unix permissions (umask included), times by name, full paths,
// and directory searches.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fs/file_find.h"
#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "test_util.h"

namespace {

using test::Exists;
using test::IsDir;
using test::ModeOf;
using test::TempDir;
using test::Widen;
using test::WriteFile;

// The umask can only be read by setting it, so this sets it to 0 and at once puts the old value
// back; other threads creating files in between would get a zero umask.
mode_t ProcessUmask() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

// What a stored mode becomes on disk: as it is for root, less the umask otherwise.
int Applied(int mode) { return geteuid() == 0 ? mode : mode & ~int(ProcessUmask()); }

// Counts the open descriptors of this process, skipping the "." and ".." entries; the descriptor
// that opendir itself holds is counted too, but it is counted the same way on every call, so
// differences between two calls stay exact.
int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// The cases run in order and share one folder: the second "new" fails only because the first one
// created it.
TEST(CreateDir, ResultsTellNewExistingAndMissingPath) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("file"), "x"));
  const struct {
    const char* name;
    int result;
  } kCases[] = {
      {"new", kDirCreated},
      {"new", kDirFailed},           // exists now
      {"file", kDirFailed},          // a file has the name
      {"missing\\x", kDirNoPath},    // a part of the path does not exist
      {"file\\x", kDirNoPath},       // a part of the path is no folder
  };
  // Path names go to the library functions and Sys names to the system calls; 0 as attributes asks
  // for no mode change.
  for (const auto& c : kCases) EXPECT_EQ(c.result, CreateDir(dir.Path(c.name).c_str(), nullptr, 0)) << c.name;
  EXPECT_TRUE(IsDir(dir.Sys("new")));
  // A failed call with a missing parent must not leave a partial chain behind.
  EXPECT_FALSE(Exists(dir.Sys("missing")));

  // The UTF-16 name wins; the attributes are applied to the new folder.
  std::u16string wide = Widen(dir.Path()) + u"\\w\u00FC";
  // The 8-bit name is given but must be ignored, because a UTF-16 name is present.
  EXPECT_EQ(kDirCreated, CreateDir(dir.Path("not-this").c_str(), wide.c_str(), kUnixModeFlag | 0750));
  // The folder is looked up on disk by the 8-bit spelling the test expects of the UTF-16 name.
  EXPECT_TRUE(IsDir(dir.Sys("w\xC3\xBC")));
  EXPECT_FALSE(Exists(dir.Sys("not-this")));
  // kUnixModeFlag marks the low bits as a Unix mode, so 0750 is applied and then passes through
  // the umask rule in Applied.
  EXPECT_EQ(Applied(0750), ModeOf(dir.Sys("w\xC3\xBC")));
}

TEST(MakeFolderChain, CreatesParentsAndOptionallyTheWholePath) {
  TempDir dir;
  // With true, the last part is treated as a file name: only its parents are made.
  MakeFolderChain(dir.Path("a\\b\\c.txt").c_str(), nullptr, true);
  EXPECT_TRUE(IsDir(dir.Sys("a")));
  EXPECT_TRUE(IsDir(dir.Sys("a\\b")));
  EXPECT_FALSE(Exists(dir.Sys("a\\b\\c.txt")));

  // With false, every part becomes a folder, including "c.txt"; the parts that already exist are
  // passed over without failing.
  MakeFolderChain(dir.Path("a\\b\\c.txt").c_str(), nullptr, false);  // existing parts pass
  EXPECT_TRUE(IsDir(dir.Sys("a\\b\\c.txt")));

  // A trailing separator yields an empty last part, which must not stop or break the chain.
  MakeFolderChain(dir.Path("x\\y\\").c_str(), nullptr, false);  // a trailing separator
  EXPECT_TRUE(IsDir(dir.Sys("x\\y")));

  // Folders made on the way: 0755 less the umask.
  EXPECT_EQ(0755 & ~int(ProcessUmask()), ModeOf(dir.Sys("a\\b")));
}

TEST(MakeFolderChain, FollowsTheWidePath) {
  TempDir dir;
  std::u16string wide = Widen(dir.Path()) + u"\\\u00E4\\\u00F6\\f.txt";
  std::string narrow = dir.Path("\xC3\xA4\\\xC3\xB6\\f.txt");
  MakeFolderChain(narrow.c_str(), wide.c_str(), true);
  EXPECT_TRUE(IsDir(dir.Sys("\xC3\xA4\\\xC3\xB6")));
  EXPECT_FALSE(Exists(dir.Sys("\xC3\xA4\\\xC3\xB6\\f.txt")));

  std::u16string onlyWide = Widen(dir.Path()) + u"\\\u00FC\\g\\h.txt";
  // With an empty 8-bit path, each prefix of the chain is built from the UTF-16 path alone.
  MakeFolderChain("", onlyWide.c_str(), true);  // 8-bit prefixes made from the UTF-16 path
  EXPECT_TRUE(IsDir(dir.Sys("\xC3\xBC\\g")));
}

// Windows attribute bits and stored Unix modes become permissions; reading them
// back gives the folder, read-only and archive bits.
TEST(Attributes, MapToPermissionsAndBack) {
  const struct {
    bool folder;
    uint32_t attributes;
    // Applied adds the umask rule when the test compares.
    int mode;  // before the umask
    uint32_t readBack;
  } kCases[] = {
      {false, kAttrArchive, 0644, kAttrArchive},
      {false, kAttrReadOnly, 0444, kAttrReadOnly},
      {false, kAttrReadOnly | kAttrArchive, 0444, kAttrReadOnly},
      {false, kUnixModeFlag | 0755, 0755, kAttrArchive},
      {false, kUnixModeFlag | 04755, 0755, kAttrArchive},  // no setuid from an archive
      {false, kUnixModeFlag | 0777, 0777, kAttrArchive},
      {false, kUnixModeFlag | 0400, 0400, kAttrReadOnly},
      {true, kAttrDirectory, 0755, kAttrDirectory},
      {true, kAttrDirectory | kAttrReadOnly, 0755, kAttrDirectory},
      {true, kUnixModeFlag | 0500, 0700, kAttrDirectory},  // folders keep u+rwx
      {true, kUnixModeFlag | 01555, 0755, kAttrDirectory},
      {true, kUnixModeFlag | 0777, 0777, kAttrDirectory},
  };
  for (const auto& c : kCases) {
    // The attributes are printed in octal so that the Unix mode bits show as they are written in
    // the table.
    SCOPED_TRACE(testing::Message() << (c.folder ? "folder " : "file ") << std::oct << c.attributes);
    // Each case gets a fresh folder, so one mode cannot carry into the next.
    TempDir dir;
    std::string name = dir.Path("x");
    if (c.folder) {
      // The folder starts at 0700 and the file at the WriteFile default, so each case checks that
      // SetAttributes sets the whole mode and does not add to the old one.
      ASSERT_EQ(0, mkdir(dir.Sys("x").c_str(), 0700));
    } else {
      ASSERT_TRUE(WriteFile(dir.Sys("x"), "x"));
    }
    EXPECT_TRUE(SetAttributes(name.c_str(), nullptr, c.attributes));
    EXPECT_EQ(Applied(c.mode), ModeOf(dir.Sys("x")));
    // The read-back keeps only folder, read-only and archive; a writable file reads as archive,
    // and a folder never reports read-only.
    EXPECT_EQ(c.readBack, GetAttributes(name.c_str(), nullptr));
  }
}

TEST(Attributes, ClearingMakesWritableAndKeepsTheRest) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("f"), "x"));
  // The mode 0454 has the owner's write bit clear while group and other keep theirs.
  ASSERT_EQ(0, chmod(dir.Sys("f").c_str(), 0454));
  EXPECT_TRUE(ClearAttributes(dir.Path("f").c_str(), nullptr));
  // Clearing adds only owner write: 0454 becomes 0654, and the group and other bits stay.
  EXPECT_EQ(0654, ModeOf(dir.Sys("f")));
  ASSERT_EQ(0, mkdir(dir.Sys("d").c_str(), 0500));
  EXPECT_TRUE(ClearAttributes(dir.Path("d").c_str(), nullptr));
  // A folder gets the full owner rwx, so 0500 becomes 0700.
  EXPECT_EQ(0700, ModeOf(dir.Sys("d")));
}

TEST(Attributes, MissingNamesAndLinks) {
  TempDir dir;
  EXPECT_EQ(kNoAttributes, GetAttributes(dir.Path("missing").c_str(), nullptr));
  EXPECT_FALSE(IsFolderAttribute(kNoAttributes));
  EXPECT_FALSE(FileExists(dir.Path("missing").c_str(), nullptr));
  EXPECT_FALSE(SetAttributes(dir.Path("missing").c_str(), nullptr, kAttrArchive));

  // A link carries no permissions: setting them on it leaves its target alone.
  ASSERT_TRUE(WriteFile(dir.Sys("target"), "x"));
  ASSERT_EQ(0, chmod(dir.Sys("target").c_str(), 0600));
  ASSERT_EQ(0, symlink(dir.Sys("target").c_str(), dir.Sys("link").c_str()));
  // The call reports success even though nothing changes: the target keeps 0600.
  EXPECT_TRUE(SetAttributes(dir.Path("link").c_str(), nullptr, kUnixModeFlag | 0777));
  EXPECT_EQ(0600, ModeOf(dir.Sys("target")));
  ASSERT_EQ(0, symlink(dir.Sys("nowhere").c_str(), dir.Sys("dangling").c_str()));
  // FileExists tests the name itself, not the link target, so a dangling link still counts.
  EXPECT_TRUE(FileExists(dir.Path("dangling").c_str(), nullptr));  // the name is taken
}

// As an ordinary user the umask applies to every mode; root gets modes as stored.
// The check drops to user "nobody" in a child process when the tests run as root.
TEST(AttributesDeathTest, ModesLoseTheUmaskForOrdinaryUsers) {
  // Without root the child could not switch user, and the umask rule has already been checked for
  // the current user through Applied.
  if (geteuid() != 0) GTEST_SKIP() << "covered by Attributes.MapToPermissionsAndBack";
  TempDir dir;
  // The test folder must be searchable by user 65534 to reach "u", and "u" is given to that user
  // so that the child can write inside it.
  ASSERT_EQ(0, chmod(dir.Sys().c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.Sys("u").c_str(), 0755));
  ASSERT_EQ(0, chown(dir.Sys("u").c_str(), 65534, 65534));
  std::string base = dir.Path("u");
  // Each exit code from 10 to 16 names the step that failed in the child. With umask 027, 0777
  // becomes 0750, the archive mode 0644 becomes 0640, and folders made as 0755 become 0750.
  // _exit(0) ends the child without running the parent's exit handlers.
  EXPECT_EXIT(
      {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) exit(10);
        umask(027);
        std::string file = base + "\\f";
        if (!WriteFile(test::SysPath(file), "x")) exit(11);
        SetAttributes(file.c_str(), nullptr, kUnixModeFlag | 0777);
        if (ModeOf(test::SysPath(file)) != 0750) exit(12);
        SetAttributes(file.c_str(), nullptr, kAttrArchive);
        if (ModeOf(test::SysPath(file)) != 0640) exit(13);
        std::string folder = base + "\\d";
        if (CreateDir(folder.c_str(), nullptr, kAttrDirectory) != kDirCreated) exit(14);
        if (ModeOf(test::SysPath(folder)) != 0750) exit(15);
        std::string chain = base + "\\p\\q";
        MakeFolderChain(chain.c_str(), nullptr, false);
        if (ModeOf(test::SysPath(base + "\\p")) != 0750) exit(16);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SetTimesByName, SetsTheGivenTimesOnFilesAndReadOnlyFolders) {
  TempDir dir;
  const uint64_t kUnixEpoch = 116444736000000000ull;
  // 5000 ticks of 100 ns are 500 µs, which is the 500000 ns checked below.
  const uint64_t kModified = kUnixEpoch + 1000000000ull * 10000000 + 5000;  // 2001-09-09, and half a millisecond
  const uint64_t kAccessed = kUnixEpoch + 900000000ull * 10000000;
  FileStamp modified = StampFromFileTime(kModified);
  FileStamp accessed = StampFromFileTime(kAccessed);
  ASSERT_TRUE(WriteFile(dir.Sys("f"), "x"));
  // The folder is read-only, so setting its times must not require write access or a lasting mode
  // change.
  ASSERT_EQ(0, mkdir(dir.Sys("ro").c_str(), 0555));

  for (const char* name : {"f", "ro"}) {
    SCOPED_TRACE(name);
    // The second stamp argument, given as null here, is never checked in this file.
    SetTimesByName(dir.Path(name).c_str(), &modified, nullptr, &accessed);
    struct stat st;
    ASSERT_EQ(0, stat(dir.Sys(name).c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtim.tv_sec);
    EXPECT_EQ(500000, st.st_mtim.tv_nsec);
    EXPECT_EQ(900000000, st.st_atim.tv_sec);
  }
  EXPECT_EQ(0555, ModeOf(dir.Sys("ro")));  // still read-only

  // Only the given stamps change; an unset one counts as not given.
  FileStamp unset;
  // The first stamp sets the modification time and the third the access time; "unset" leaves the
  // access time as it was, which is already 900000000 from the loop.
  SetTimesByName(dir.Path("f").c_str(), &accessed, nullptr, &unset);
  struct stat st;
  ASSERT_EQ(0, stat(dir.Sys("f").c_str(), &st));
  EXPECT_EQ(900000000, st.st_mtim.tv_sec);
  EXPECT_EQ(900000000, st.st_atim.tv_sec);
  // A null first argument leaves the modification time at 900000000, while the access time moves
  // to the 1000000000 seconds of "modified".
  SetTimesByName(dir.Path("f").c_str(), nullptr, nullptr, &modified);
  ASSERT_EQ(0, stat(dir.Sys("f").c_str(), &st));
  EXPECT_EQ(900000000, st.st_mtim.tv_sec);
  EXPECT_EQ(1000000000, st.st_atim.tv_sec);
}

TEST(SetTimesByName, LeavesTheTargetOfALinkAlone) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("target"), "x"));
  struct stat before;
  ASSERT_EQ(0, stat(dir.Sys("target").c_str(), &before));
  ASSERT_EQ(0, symlink(dir.Sys("target").c_str(), dir.Sys("link").c_str()));
  // The stamp is one day after 1970, far from the file's real time, so a change to the target
  // would show.
  FileStamp old = StampFromFileTime(116444736000000000ull + 10000000ull * 86400);
  SetTimesByName(dir.Path("link").c_str(), &old, nullptr, nullptr);
  struct stat after;
  ASSERT_EQ(0, stat(dir.Sys("target").c_str(), &after));
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

TEST(DeleteByName, RemovesFilesOnly) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("f"), "x"));
  ASSERT_TRUE(WriteFile(dir.Sys("g"), "x"));
  ASSERT_EQ(0, mkdir(dir.Sys("d").c_str(), 0755));
  EXPECT_TRUE(DeleteByName(dir.Path("f").c_str(), nullptr));
  EXPECT_FALSE(Exists(dir.Sys("f")));
  EXPECT_FALSE(DeleteByName(dir.Path("f").c_str(), nullptr));
  // A folder is refused, and it stays in place.
  EXPECT_FALSE(DeleteByName(dir.Path("d").c_str(), nullptr));
  EXPECT_TRUE(IsDir(dir.Sys("d")));
  std::u16string wide = Widen(dir.Path("g"));
  ASSERT_TRUE(WriteFile(dir.Sys("not-this"), "x"));
  // The UTF-16 name wins: "g" is deleted and "not-this" stays.
  EXPECT_TRUE(DeleteByName(dir.Path("not-this").c_str(), wide.c_str()));
  EXPECT_TRUE(Exists(dir.Sys("not-this")));
  EXPECT_FALSE(Exists(dir.Sys("g")));
}

// Changes the current folder for one scope.
class ScopedCurrentDir {
 public:
  // If getcwd fails, old_ stays empty and the chdir in the destructor then fails its EXPECT.
  explicit ScopedCurrentDir(const std::string& sysPath) {
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
    EXPECT_EQ(0, chdir(sysPath.c_str()));
  }
  ~ScopedCurrentDir() { EXPECT_EQ(0, chdir(old_.c_str())); }

 private:
  std::string old_;
};

TEST(GetFullPath, JoinsTheCurrentFolderAndCleansUpLexically) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.Sys("cur").c_str(), 0755));
  ScopedCurrentDir cd(dir.Sys("cur"));
  char buf[4096];
  ASSERT_NE(nullptr, getcwd(buf, sizeof buf));
  std::string cwd = buf;
  // The library reports paths with backslashes, so the system's current folder is converted before
  // it is compared.
  for (char& c : cwd)
    if (c == '/') c = '\\';
  // The part before the last separator is the folder above "cur", which is needed for the ".."
  // cases.
  std::string parent = cwd.substr(0, cwd.rfind('\\'));

  const struct {
    const char* path;
    std::string full;
  } kCases[] = {
      {"a\\b", cwd + "\\a\\b"},
      {"a/./b/../c", cwd + "\\a\\c"},
      {"..\\x", parent + "\\x"},
      {".", cwd},
      {"sub\\", cwd + "\\sub"},
      {"/tmp//x/", "\\tmp\\x"},
      {"\\x\\..\\..\\y", "\\y"},  // nothing above the root
      {"/", "\\"},
      {"a\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..", "\\"},
  };
  for (const auto& c : kCases) {
    char out[4096];
    GetFullPath(c.path, out, sizeof out);
    EXPECT_EQ(c.full, out) << c.path;
  }
  char same[4096] = "a/./b";
  // Input and output may be the same buffer.
  GetFullPath(same, same, sizeof same);  // in place
  EXPECT_EQ(cwd + "\\a\\b", same);

  char current[4096];
  ASSERT_TRUE(GetCurrentDir(current, sizeof current));
  EXPECT_EQ(cwd, current);
  // The library now reports the test folder, the parent of "cur"; the destructor of cd still
  // restores the folder the test started in.
  ASSERT_TRUE(SetCurrentDir(dir.Path().c_str()));
  ASSERT_TRUE(GetCurrentDir(current, sizeof current));
  EXPECT_EQ(parent, current);
}

struct Found {
  std::string name;
  bool isFolder;
  uint64_t size;
  uint32_t attributes;
  bool hasWide;
  // Only the name orders the set, but operator== compares every field, so set equality checks
  // sizes, attributes and the UTF-16 flag too.
  bool operator<(const Found& o) const { return name < o.name; }
  bool operator==(const Found& o) const {
    return name == o.name && isFolder == o.isFolder && size == o.size && attributes == o.attributes &&
           hasWide == o.hasWide;
  }
};

std::set<Found> FindAll(const std::string& mask) {
  std::set<Found> found;
  FileFinder finder;
  finder.SetMask(mask.c_str());
  FoundEntry e;
  while (finder.Next(&e)) found.insert({e.name, e.isFolder, e.size, e.attributes, e.wideName[0] != 0});
  return found;
}

// Google Test uses this to print Found values when an expectation fails.
void PrintTo(const Found& f, std::ostream* os) {
  *os << f.name << (f.isFolder ? " folder " : " file ") << f.size << " " << f.attributes
      << (f.hasWide ? " wide" : "");
}

class FileFinderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The file contents give sizes of 5, 0, 1 and 2 bytes, so the sizes in the results tell the
    // files apart.
    ASSERT_TRUE(WriteFile(dir.Sys("a.txt"), "12345"));
    ASSERT_TRUE(WriteFile(dir.Sys("B.TXT"), ""));
    ASSERT_TRUE(WriteFile(dir.Sys("c.doc"), "1"));
    // This is the only non-ASCII name, and in the expectations it is the only one with a UTF-16
    // name.
    ASSERT_TRUE(WriteFile(dir.Sys("\xC3\xA9.txt"), "12"));
    ASSERT_EQ(0, mkdir(dir.Sys("sub").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.Sys("empty").c_str(), 0755));
  }
  TempDir dir;
};

TEST_F(FileFinderTest, FindsTheMatchesWithFullNames) {
  std::string d = dir.Path() + "\\";
  const std::set<Found> kText = {
      {d + "a.txt", false, 5, kAttrArchive, false},
      {d + "B.TXT", false, 0, kAttrArchive, false},  // case is ignored
      {d + "\xC3\xA9.txt", false, 2, kAttrArchive, true},
  };
  // Names come back with the mask's folder in front, and only the non-ASCII name carries a UTF-16
  // form.
  EXPECT_EQ(kText, FindAll(d + "*.txt"));
  std::set<Found> all = kText;
  all.insert({d + "c.doc", false, 1, kAttrArchive, false});
  all.insert({d + "sub", true, 0, kAttrDirectory, false});
  all.insert({d + "empty", true, 0, kAttrDirectory, false});
  // The two folders are listed with size 0, and "*.*" also matches names that have no dot.
  EXPECT_EQ(all, FindAll(d + "*"));
  EXPECT_EQ(all, FindAll(d + "*.*"));
  EXPECT_EQ((std::set<Found>{{d + "c.doc", false, 1, kAttrArchive, false}}), FindAll(d + "c.doc"));
}

TEST_F(FileFinderTest, NothingToFind) {
  // The folder is empty, yet neither "." nor ".." may be reported.
  EXPECT_TRUE(FindAll(dir.Path("empty\\*")).empty());  // only "." and ".."
  EXPECT_TRUE(FindAll(dir.Path("missing\\*")).empty());
  EXPECT_TRUE(FindAll(dir.Path("*.none")).empty());
  // An empty mask finds nothing instead of searching the current folder.
  EXPECT_TRUE(FindAll("").empty());
}

TEST_F(FileFinderTest, ARelativeMaskSearchesTheCurrentFolder) {
  ScopedCurrentDir cd(dir.Sys());
  std::set<std::string> names;
  for (const auto& f : FindAll("*.doc")) names.insert(f.name);
  // The names come back relative, exactly as the mask was given.
  EXPECT_EQ((std::set<std::string>{"c.doc"}), names);
}

TEST_F(FileFinderTest, EntryCarriesTimesAndTheUtf16Name) {
  const uint64_t kUnixEpoch = 116444736000000000ull;
  timespec times[2] = {{1200000000, 0}, {1300000000, 123456700}};  // access, modification
  // The 123456700 ns are 1234567 ticks of 100 ns, the fraction added to rawModified below.
  ASSERT_EQ(0, utimensat(AT_FDCWD, dir.Sys("\xC3\xA9.txt").c_str(), times, 0));
  FileFinder finder;
  finder.SetMask(dir.Path("\xC3\xA9.*").c_str());
  FoundEntry e;
  ASSERT_TRUE(finder.Next(&e));
  const uint64_t modified = kUnixEpoch + 1300000000ull * 10000000 + 1234567;
  EXPECT_EQ(modified, e.rawModified);
  EXPECT_EQ(kUnixEpoch + 1200000000ull * 10000000, e.rawAccessed);
  EXPECT_TRUE(StampsEqual(StampFromFileTime(modified), e.modified));
  EXPECT_EQ(DosTimeFromStamp(e.modified), e.dosTime);
  std::u16string wide = Widen(dir.Path()) + u"\\\u00E9.txt";
  EXPECT_TRUE(WideEqual(wide.c_str(), e.wideName));
  // The mask matches one file, so the next call ends the search.
  EXPECT_FALSE(finder.Next(&e));
}

TEST_F(FileFinderTest, AReusedFinderReleasesItsEarlierSearch) {
  const int before = OpenDescriptors();
  {
    FileFinder finder;
    FoundEntry e;
    for (const char* mask : {"*.txt", "*.doc", "sub\\*", "*"}) {
      finder.SetMask(dir.Path(mask).c_str());
      // "sub" is empty, so only that mask may find nothing.
      ASSERT_TRUE(finder.Next(&e) || std::string(mask) == "sub\\*") << mask;
    }
    finder.SetMask(dir.Path("*.doc").c_str());
    int n = 0;
    while (finder.Next(&e)) ++n;
    // SetMask restarts the search with the new mask; nothing from the earlier "*" search comes
    // through.
    EXPECT_EQ(1, n);  // the new mask, searched from its start
  }
  // The same count after the finder's scope shows that neither SetMask nor the destructor leaves a
  // directory open.
  EXPECT_EQ(before, OpenDescriptors());
}

TEST_F(FileFinderTest, GetFileInfoLooksUpOneName) {
  FoundEntry e;
  ASSERT_TRUE(GetFileInfo(dir.Path("a.txt").c_str(), &e, nullptr));
  EXPECT_EQ(dir.Path("a.txt"), e.name);
  EXPECT_EQ(5u, e.size);
  EXPECT_FALSE(e.isFolder);
  EXPECT_EQ(kAttrArchive, e.attributes);
  EXPECT_EQ(0, e.wideName[0]);

  ASSERT_TRUE(GetFileInfo(dir.Path("sub").c_str(), &e, nullptr));
  EXPECT_TRUE(e.isFolder);

  std::u16string wide = Widen(dir.Path()) + u"\\\u00E9.txt";
  ASSERT_TRUE(GetFileInfo(dir.Path("a.txt").c_str(), &e, wide.c_str()));  // the UTF-16 name wins
  // The UTF-16 name was looked up instead of "a.txt": its size is 2, not 5.
  EXPECT_EQ(2u, e.size);

  ASSERT_TRUE(WriteFile(dir.Sys("a.tx?"), "x"));  // a name the system allows
  // A name containing "?" is refused even when a file with that exact name exists.
  EXPECT_FALSE(GetFileInfo(dir.Path("a.tx?").c_str(), &e, nullptr));  // but no wildcards here
  EXPECT_FALSE(GetFileInfo(dir.Path("a*").c_str(), &e, nullptr));
  EXPECT_FALSE(GetFileInfo(dir.Path("missing").c_str(), &e, nullptr));
}

TEST(HasWildcards, TheUtf16NameWinsWhenPresent) {
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  // An empty UTF-16 string counts as absent, so the 8-bit name is checked.
  EXPECT_TRUE(HasWildcards("a?", u""));
  // A non-empty UTF-16 name is checked alone, even when the 8-bit name has a wildcard.
  EXPECT_FALSE(HasWildcards("a*", u"ab"));
  EXPECT_TRUE(HasWildcards("ab", u"a?"));
  EXPECT_FALSE(HasWildcards("plain", nullptr));
}

}  // namespace
