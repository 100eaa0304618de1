// DiskFile on real files in a temporary folder: positioning, lengths, the fate of
// outputs that were never finished, the open-file table, links at the output
// name, and the Retry/Cancel path of a failed write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/file_ops.h"
#include "fs/file_stamp.h"
#include "platform/disk_file.h"
#include "platform/error.h"
#include "test_util.h"

namespace {

using test::Exists;
using test::ReadFile;
using test::RecordingHooks;
using test::ScopedHooks;
using test::TempDir;
using test::WriteFile;

// n letters cycling a to z, so each position's byte is known: position 90 holds 'a' + 90 % 26 =
// 'm'.
std::string Bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(char('a' + i % 26));
  return s;
}

// Names f0, f1 and so on, for the many-files test.
std::string Numbered(int i) {
  std::string s = "f";
  s += std::to_string(i);
  return s;
}

// Limits the size of files this process may write, with SIGXFSZ ignored so an
// oversized write fails with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  // Saves the current limit and SIGXFSZ handler for the destructor before lowering the soft limit.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  // Changes only the soft limit; the hard limit stays, so Lift can raise the soft one back.
  static void Set(rlim_t bytes) {
    rlimit r;
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  // Raising the soft limit to the hard limit lets writes succeed again. The retry hooks call this
  // while a write is in progress.
  static void Lift() {
    rlimit r;
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_FSIZE, &r);
  }

 private:
  rlimit old_;
  sighandler_t oldHandler_;
};

TEST(DiskFile, SeeksWithNegativeOffsetsFromEndAndCurrent) {
  TempDir dir;
  std::string data = Bytes(100);
  ASSERT_TRUE(WriteFile(dir.Sys("f"), data));
  DiskFile f;
  ASSERT_TRUE(f.Open(dir.Path("f").c_str(), nullptr));
  // Negative offsets count back from the end or the current position: the end of a 100-byte file
  // minus 10 is 90.
  EXPECT_TRUE(f.Seek(kSeekEnd, -10));
  EXPECT_EQ(90, f.Tell());
  EXPECT_EQ(uint8_t(data[90]), f.ReadByte());
  // ReadByte moved the position to 91, so 91 - 5 = 86.
  EXPECT_TRUE(f.Seek(kSeekCurrent, -5));
  EXPECT_EQ(86, f.Tell());
  EXPECT_TRUE(f.Seek(kSeekCurrent, 4));
  EXPECT_EQ(90, f.Tell());
  EXPECT_TRUE(f.Seek(kSeekEnd, 0));
  char buf[8];
  EXPECT_EQ(0, f.Read(buf, sizeof buf));  // end of file
  // ReadByte at the end of the file returns 0 rather than failing.
  EXPECT_EQ(0, f.ReadByte());
  EXPECT_EQ(100, f.FileLength());
}

TEST(DiskFile, NegativeSeekFromBeginFailsQuietlyWithoutReporting) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("f"), Bytes(10)));
  DiskFile f;
  ASSERT_TRUE(f.Open(dir.Path("f").c_str(), nullptr));
  f.Seek(kSeekBegin, 4);
  // With reporting off, a seek before the start returns false and the position stays at 4.
  f.reportErrors = false;
  EXPECT_FALSE(f.Seek(kSeekBegin, -1));
  EXPECT_EQ(4, f.Tell());
}

// With reporting on, the same bad seek ends the process with exit code 2 before exit(100) is
// reached.
TEST(DiskFileDeathTest, FailedSeekEndsTheRunWithCode2) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("f"), Bytes(10)));
  EXPECT_EXIT(
      {
        RecordingHooks hooks;
        ScopedHooks scope(&hooks);
        hooks.echo = true;
        DiskFile f;
        f.Open(dir.Path("f").c_str(), nullptr);
        f.Seek(kSeekBegin, -1);
        exit(100);
      },
      testing::ExitedWithCode(2), "");
}

TEST(DiskFile, SetLengthLeavesExactlyThatManyBytesAndRewinds) {
  const int kLengths[] = {0, 1, 40, 100, 150};
  for (int n : kLengths) {
    SCOPED_TRACE(n);
    TempDir dir;
    std::string data = Bytes(100);
    DiskFile f;
    ASSERT_TRUE(f.Create(dir.Path("out").c_str(), nullptr));
    f.Write(data.data(), int32_t(data.size()));
    // SetLength cuts or extends the file to n bytes and moves the position to 0. Extension pads
    // with zeros, so 150 gives the 100 written bytes and 50 zeros.
    f.SetLength(n);
    EXPECT_EQ(0, f.Tell());
    EXPECT_EQ(n, f.FileLength());
    EXPECT_EQ(0, f.Tell());  // FileLength keeps the position
    ASSERT_TRUE(f.Close());
    std::string expect = data.substr(0, size_t(n < 100 ? n : 100)) + std::string(n > 100 ? n - 100 : 0, '\0');
    EXPECT_EQ(expect, ReadFile(dir.Sys("out")));
  }
}

// Reserve leaves a new small file alone until its end; what the caller sees is
// the same either way: at least the reserved length, the data where it was
// written, and the times given last.
TEST(DiskFile, ReservedLengthHoldsAtTheEndWithTheTimesGiven) {
  // A stamp that includes a fraction of a second.
  const uint64_t kModified = 132537600001234567ull;
  // The stamp value of the Unix epoch. Subtracting it and dividing by 10,000,000 gives Unix
  // seconds, which are compared with st_mtim below.
  const uint64_t kUnixEpoch = 116444736000000000ull;
  const struct {
    const char* label;
    bool existing;   // a file of 300 bytes stands under the name
    int64_t reserve;
    int written;
    bool withTimes;
    int64_t length;
  } kCases[] = {
      {"small, written whole", false, 100, 100, true, 100},
      {"small, written short", false, 100, 10, true, 100},
      {"small, written short, closed without times", false, 100, 10, false, 100},
      {"small, written past it", false, 100, 150, true, 150},
      {"over an existing longer file", true, 100, 10, true, 100},
      {"large, written short", false, 3 << 20, 10, true, 3 << 20},
      {"nothing reserved", false, 0, 10, true, 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (c.existing) ASSERT_TRUE(WriteFile(dir.Sys("out"), Bytes(300)));
    std::string data = Bytes(c.written);
    FileStamp modified = StampFromFileTime(kModified);
    DiskFile f;
    ASSERT_TRUE(f.Create(dir.Path("out").c_str(), nullptr));
    f.Reserve(c.reserve);
    EXPECT_EQ(0, f.Tell());
    f.Write(data.data(), int32_t(data.size()));
    EXPECT_EQ(c.written, f.Tell());
    if (c.withTimes) EXPECT_TRUE(f.SetTimes(&modified, nullptr, nullptr));
    ASSERT_TRUE(f.Close());
    std::string content = ReadFile(dir.Sys("out"));
    // The length is the larger of reserved and written. 100 reserved and 150 written leaves 150.
    // Writing 10 over an existing 300-byte file leaves 100, because Create truncated it.
    EXPECT_EQ(size_t(c.length), content.size());
    EXPECT_EQ(data, content.substr(0, data.size()));
    // Every byte after the written data must be zero.
    EXPECT_EQ(std::string(content.size() - data.size(), '\0'), content.substr(data.size()));
    struct stat st;
    ASSERT_EQ(0, stat(dir.Sys("out").c_str(), &st));
    if (c.withTimes) EXPECT_EQ((kModified - kUnixEpoch) / 10000000, uint64_t(st.st_mtim.tv_sec));
  }
}

// An unfinished output is removed whole, reserved length or not.
TEST(DiskFile, DeletedAfterReserveLeavesNothing) {
  TempDir dir;
  DiskFile f;
  ASSERT_TRUE(f.Create(dir.Path("out").c_str(), nullptr));
  f.Reserve(100);
  f.Write("abc", 3);
  // Delete removes the output whole even after Reserve has lengthened it.
  EXPECT_TRUE(f.Delete());
  EXPECT_FALSE(Exists(dir.Sys("out")));
}

// The position the file keeps for itself follows every read, write and seek,
// also the seek back after a write that failed in its middle.
TEST(DiskFile, PositionFollowsReadsWritesAndSeeks) {
  TempDir dir;
  DiskFile f;
  ASSERT_TRUE(f.Create(dir.Path("f").c_str(), nullptr));
  f.Write("0123456789", 10);
  EXPECT_EQ(10, f.Tell());
  ASSERT_TRUE(f.Seek(kSeekBegin, 4));
  char two[2];
  ASSERT_EQ(2, f.Read(two, 2));
  EXPECT_EQ('4', two[0]);
  EXPECT_EQ(6, f.Tell());
  ASSERT_TRUE(f.Seek(kSeekCurrent, -3));
  EXPECT_EQ(3, f.Tell());
  EXPECT_EQ(uint8_t('3'), f.ReadByte());
  ASSERT_TRUE(f.Seek(kSeekEnd, -1));
  EXPECT_EQ(9, f.Tell());
  // Writing at 9 replaces the last byte without extending the file, so the length stays 10.
  f.Write("X", 1);
  EXPECT_EQ(10, f.FileLength());
  ASSERT_TRUE(f.Seek(kSeekBegin, 0));  // sought to where it was read last
  EXPECT_EQ(uint8_t('0'), f.ReadByte());
  ASSERT_TRUE(f.Seek(kSeekBegin, 1));
  EXPECT_EQ(uint8_t('1'), f.ReadByte());
  ASSERT_TRUE(f.Close());
  EXPECT_EQ("012345678X", ReadFile(dir.Sys("f")));
}

TEST(DiskFile, FileLengthKeepsThePosition) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("f"), Bytes(77)));
  DiskFile f;
  ASSERT_TRUE(f.Open(dir.Path("f").c_str(), nullptr));
  f.Seek(kSeekBegin, 33);
  EXPECT_EQ(77, f.FileLength());
  EXPECT_EQ(33, f.Tell());
  // 33 % 26 = 7 gives 'h', so the read continues from 33 after FileLength.
  EXPECT_EQ(uint8_t('a' + 33 % 26), f.ReadByte());
}

TEST(DiskFile, ClosedObjectSeeksClosesAndWritesNothingWithoutComplaint) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  DiskFile f;
  EXPECT_FALSE(f.IsOpen());
  // On an object that was never opened, seeks and closes succeed and a zero-length write does
  // nothing. Nothing is asked, logged, or recorded as an exit code.
  EXPECT_TRUE(f.Seek(kSeekBegin, 5));
  EXPECT_TRUE(f.SeekRaw(kSeekEnd, -5));
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(2u, f.CloseCount());  // every call counts, even without a handle
  f.Write("x", 0);
  EXPECT_FALSE(f.IsDevice());
  EXPECT_TRUE(hooks.questions.empty());
  EXPECT_TRUE(hooks.lines.empty());
  EXPECT_EQ(0, GetExitCode());
}

TEST(DiskFile, PositionGuardRestoresUnlessTheFileWasClosedMeanwhile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("a"), Bytes(50)));
  ASSERT_TRUE(WriteFile(dir.Sys("b"), Bytes(50)));
  DiskFile f;
  ASSERT_TRUE(f.Open(dir.Path("a").c_str(), nullptr));
  f.Seek(kSeekBegin, 12);
  {
    // The guard puts back, when it goes out of scope, the position the file had when the guard was
    // made.
    PositionGuard guard(f);
    f.Seek(kSeekBegin, 40);
    char buf[5];
    f.Read(buf, 5);
  }
  EXPECT_EQ(12, f.Tell());
  {
    PositionGuard guard(f);
    f.Close();  // as at a volume change: another file, its own position
    ASSERT_TRUE(f.Open(dir.Path("b").c_str(), nullptr));
    f.Seek(kSeekBegin, 7);
  }
  // After a Close inside its scope the guard restores nothing, so the reopened file keeps the
  // position 7 it was given.
  EXPECT_EQ(7, f.Tell());
}

TEST(DiskFile, UnfinishedOutputIsRemovedWhenDestroyed) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("input"), "keep me"));
  {
    DiskFile unfinished, finished, input;
    ASSERT_TRUE(unfinished.Create(dir.Path("unfinished").c_str(), nullptr));
    unfinished.Write("partial", 7);
    ASSERT_TRUE(finished.Create(dir.Path("finished").c_str(), nullptr));
    finished.Write("whole", 5);
    EXPECT_TRUE(finished.Close());
    ASSERT_TRUE(input.Open(dir.Path("input").c_str(), nullptr));
    EXPECT_TRUE(Exists(dir.Sys("unfinished")));
  }
  EXPECT_FALSE(Exists(dir.Sys("unfinished")));
  EXPECT_EQ("whole", ReadFile(dir.Sys("finished")));
  EXPECT_EQ("keep me", ReadFile(dir.Sys("input")));
}

TEST(DiskFile, CreateTruncatesAnExistingFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("f"), Bytes(64)));
  DiskFile f;
  ASSERT_TRUE(f.Create(dir.Path("f").c_str(), nullptr));
  EXPECT_EQ(0, f.FileLength());
  f.Write("new", 3);
  ASSERT_TRUE(f.Close());
  EXPECT_EQ("new", ReadFile(dir.Sys("f")));
}

TEST(DiskFile, DeleteClosesAndRemovesByName) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("in"), "x"));
  DiskFile f;
  ASSERT_TRUE(f.Open(dir.Path("in").c_str(), nullptr));
  EXPECT_TRUE(f.Delete());
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(Exists(dir.Sys("in")));
  EXPECT_FALSE(f.Delete());  // nothing left to remove
}

// An existing symbolic link at the output name is replaced by a regular file; what
// it pointed to is left exactly as it was.
TEST(DiskFile, CreateReplacesALinkAtTheNameAndLeavesItsTargetAlone) {
  const struct {
    const char* what;
    bool targetIsFile, targetIsDir;
  } kCases[] = {
      {"link to a file", true, false},
      {"dangling link", false, false},
      {"link to a folder", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string target = dir.Sys("target");
    if (c.targetIsFile) {
      ASSERT_TRUE(WriteFile(target, "precious"));
    }
    if (c.targetIsDir) {
      ASSERT_EQ(0, mkdir(target.c_str(), 0755));
    }
    // out becomes a symbolic link to target, which is a file, missing, or a folder.
    ASSERT_EQ(0, symlink(target.c_str(), dir.Sys("out").c_str()));
    DiskFile f;
    ASSERT_TRUE(f.Create(dir.Path("out").c_str(), nullptr));
    f.Write("written", 7);
    ASSERT_TRUE(f.Close());
    struct stat st;
    // lstat looks at out itself rather than following it, so S_ISREG shows the link was replaced,
    // not written through.
    ASSERT_EQ(0, lstat(dir.Sys("out").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("written", ReadFile(dir.Sys("out")));
    if (c.targetIsFile) {
      EXPECT_EQ("precious", ReadFile(target));
    }
    if (!c.targetIsFile && !c.targetIsDir) {
      EXPECT_FALSE(Exists(target));
    }
    if (c.targetIsDir) {
      EXPECT_TRUE(test::IsDir(target));
      // Nothing was created inside the folder the link pointed to.
      EXPECT_FALSE(Exists(target + "/out"));
    }
  }
}

TEST(DiskFile, FolderIsNotOpenedAsAFile) {
  TempDir dir;
  DiskFile f;
  // Opening a folder's path fails and leaves the object closed.
  EXPECT_FALSE(f.Open(dir.Path().c_str(), nullptr));
  EXPECT_FALSE(f.IsOpen());
}

// The UTF-16 name reaches the system when it is present and non-empty; the 8-bit
// name is kept as given for messages, or made from the UTF-16 one.
TEST(DiskFile, NamesFollowTheWideRule) {
  TempDir dir;
  std::u16string wide = test::Widen(dir.Path()) + u"\\\u00E9t\u00E9.txt";  // the folder, then été.txt

  std::string other = dir.Path("not-this-name");
  DiskFile f;
  // A non-empty UTF-16 name decides where the file is created. The 8-bit name is only stored for
  // messages, so nothing appears under not-this-name.
  ASSERT_TRUE(f.Create(other.c_str(), wide.c_str()));
  EXPECT_EQ(other, f.Name());
  f.Write("w", 1);
  ASSERT_TRUE(f.Close());
  EXPECT_EQ("w", ReadFile(dir.Sys("\xC3\xA9t\xC3\xA9.txt")));
  EXPECT_FALSE(Exists(dir.Sys("not-this-name")));

  ASSERT_TRUE(f.Open(nullptr, wide.c_str()));
  EXPECT_EQ(dir.Path("\xC3\xA9t\xC3\xA9.txt"), f.Name());  // the UTF-8 form, for messages
  // A file opened for reading is not marked as created for writing.
  EXPECT_FALSE(f.CreatedForWrite());
  ASSERT_TRUE(f.Close());

  ASSERT_TRUE(f.Open(dir.Path("\xC3\xA9t\xC3\xA9.txt").c_str(), u""));  // empty UTF-16: 8-bit used
  // An empty UTF-16 name is stored as empty.
  EXPECT_EQ(0, f.WideName()[0]);
  EXPECT_EQ('w', f.ReadByte());
}

TEST(DiskFile, FailedOpenKeepsTheFileThatWasOpen) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("a"), "abc"));
  DiskFile f;
  ASSERT_TRUE(f.Open(dir.Path("a").c_str(), nullptr));
  f.ReadByte();
  // A failed Open leaves the earlier file open at its position: after one ReadByte, the next one
  // gives 'b'.
  EXPECT_FALSE(f.Open(dir.Path("missing").c_str(), nullptr));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(dir.Path("a"), f.Name());
  EXPECT_EQ('b', f.ReadByte());
}

TEST(DiskFile, OpenAndCreateFailuresAreReportedWithTheirCodes) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  TempDir dir;
  DiskFile f;
  std::string missing = dir.Path("missing");
  EXPECT_FALSE(f.OpenOrReport(missing.c_str(), nullptr));
  EXPECT_EQ(0, GetExitCode());  // an open failure records no code here
  std::string noFolder = dir.Path("no\\such\\folder");
  // The folders in this path do not exist, so creation fails, records CreateError, and makes no
  // folder along the way.
  EXPECT_FALSE(f.CreateOrReport(noFolder.c_str(), nullptr));
  EXPECT_EQ(CreateError, GetExitCode());
  EXPECT_FALSE(Exists(dir.Sys("no")));
  // Each failure logs one line, in the order they happened.
  ASSERT_EQ(2u, hooks.lines.size());
  EXPECT_EQ("Cannot open " + missing, hooks.lines[0]);
  EXPECT_EQ("Cannot create " + noFolder, hooks.lines[1]);
}

TEST(DiskFile, DevicesAreTold) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("f"), "x"));
  DiskFile file, device;
  ASSERT_TRUE(file.Open(dir.Path("f").c_str(), nullptr));
  ASSERT_TRUE(device.Open("/dev/null", nullptr));
  EXPECT_FALSE(file.IsDevice());
  // /dev/null is a character device; a regular file is not a device.
  EXPECT_TRUE(device.IsDevice());
}

TEST(DiskFile, SetTimesSetsTheGivenStampsOnly) {
  TempDir dir;
  const uint64_t kModified = 132537600001234567ull;  // with a fraction of a second
  const uint64_t kAccessed = 130000000000000000ull;
  FileStamp modified = StampFromFileTime(kModified);
  FileStamp accessed = StampFromFileTime(kAccessed);
  FileStamp unset;
  DiskFile f;
  ASSERT_TRUE(f.Create(dir.Path("f").c_str(), nullptr));
  f.Write("x", 1);
  // A null stamp is skipped.
  EXPECT_TRUE(f.SetTimes(&modified, nullptr, &accessed));
  ASSERT_TRUE(f.Close());
  struct stat st;
  ASSERT_EQ(0, stat(dir.Sys("f").c_str(), &st));
  const uint64_t kUnixEpoch = 116444736000000000ull;
  EXPECT_EQ((kModified - kUnixEpoch) / 10000000, uint64_t(st.st_mtim.tv_sec));
  // The fraction of 1,234,567 ticks of 100 ns is 123,456,700 ns.
  EXPECT_EQ(123456700, st.st_mtim.tv_nsec);
  EXPECT_EQ((kAccessed - kUnixEpoch) / 10000000, uint64_t(st.st_atim.tv_sec));

  // An unset stamp leaves its time as it is.
  ASSERT_TRUE(f.Open(dir.Path("f").c_str(), nullptr, true));
  // The unset stamp leaves the modification time as it was, while the access time takes kModified.
  EXPECT_TRUE(f.SetTimes(&unset, nullptr, &modified));
  ASSERT_TRUE(f.Close());
  ASSERT_EQ(0, stat(dir.Sys("f").c_str(), &st));
  EXPECT_EQ((kModified - kUnixEpoch) / 10000000, uint64_t(st.st_mtim.tv_sec));
  EXPECT_EQ((kModified - kUnixEpoch) / 10000000, uint64_t(st.st_atim.tv_sec));
}

TEST(DiskFile, SetAttributesByNameUsesTheStoredNames) {
  TempDir dir;
  DiskFile f;
  ASSERT_TRUE(f.Create(dir.Path("f").c_str(), nullptr));
  ASSERT_TRUE(f.Close());
  // This works after Close, using the names the object kept; read-only gives mode 0444.
  EXPECT_TRUE(f.SetAttributesByName(kAttrReadOnly));
  EXPECT_EQ(0444, test::ModeOf(dir.Sys("f")));
}

TEST(DiskFile, CloseAllFilesClosesInputsAndRemovesUnfinishedOutputs) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Sys("input"), "in"));
  DiskFile input, unfinished, finished;
  ASSERT_TRUE(input.Open(dir.Path("input").c_str(), nullptr));
  ASSERT_TRUE(unfinished.Create(dir.Path("unfinished").c_str(), nullptr));
  ASSERT_TRUE(finished.Create(dir.Path("finished").c_str(), nullptr));
  finished.Write("done", 4);
  ASSERT_TRUE(finished.Close());

  // CloseAllFiles walks the open-file table. It closes inputs, deletes unfinished outputs, and
  // clears reportErrors on the files it handles. The finished output, already closed, is left
  // alone.
  EXPECT_TRUE(CloseAllFiles());
  EXPECT_FALSE(input.IsOpen());
  EXPECT_FALSE(unfinished.IsOpen());
  EXPECT_FALSE(input.reportErrors);  // nothing it does later may report again
  EXPECT_EQ("in", ReadFile(dir.Sys("input")));
  EXPECT_FALSE(Exists(dir.Sys("unfinished")));
  EXPECT_EQ("done", ReadFile(dir.Sys("finished")));
}

// The table has 256 slots: a 257th file opened at once still works, but
// CloseAllFiles does not know it.
TEST(DiskFile, The257thOpenFileIsNotInTheTable) {
  TempDir dir;
  std::vector<std::unique_ptr<DiskFile>> files;
  // 257 files are created at once; the last, f256, finds no free slot in the 256-slot table.
  for (int i = 0; i < 257; ++i) {
    files.push_back(std::make_unique<DiskFile>());
    ASSERT_TRUE(files.back()->Create(dir.Path(Numbered(i)).c_str(), nullptr)) << i;
  }
  files[256]->Write("last", 4);
  // Only the 256 files in the table are closed and, being unfinished, deleted. f256 stays open
  // with reporting still on.
  EXPECT_TRUE(CloseAllFiles());
  for (int i = 0; i < 256; ++i) {
    EXPECT_FALSE(files[size_t(i)]->IsOpen()) << i;
    EXPECT_FALSE(Exists(dir.Sys(Numbered(i)))) << i;
  }
  EXPECT_TRUE(files[256]->IsOpen());
  EXPECT_TRUE(files[256]->reportErrors);
  ASSERT_TRUE(files[256]->Close());
  EXPECT_EQ("last", ReadFile(dir.Sys("f256")));

  // The freed slots are used again.
  files.clear();
  DiskFile again;
  ASSERT_TRUE(again.Create(dir.Path("again").c_str(), nullptr));
  // again took one of the freed slots, so CloseAllFiles finds it and deletes it as unfinished.
  EXPECT_TRUE(CloseAllFiles());
  EXPECT_FALSE(Exists(dir.Sys("again")));
}

TEST(DiskFile, FailedWriteIsRetriedFromWhereItBegan) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  // The first Retry leaves the limit in place, so the second attempt fails
  // part-way too; the second Retry lifts it.
  hooks.onRetry = [](RecordingHooks* h) {
    if (h->questions.size() >= 2) FileSizeLimit::Lift();
    return true;
  };
  TempDir dir;
  DiskFile f;
  ASSERT_TRUE(f.Create(dir.Path("out").c_str(), nullptr));
  // 10 bytes are already written, so a limit of 16 lets only 6 of the next 20 through.
  f.Write("0123456789", 10);
  {
    FileSizeLimit limit(16);
    // Each Retry starts again from where the failed write began, at 10, so once the limit is
    // lifted no byte is duplicated or missing.
    f.Write("ABCDEFGHIJKLMNOPQRST", 20);
  }
  EXPECT_EQ(30, f.Tell());
  ASSERT_TRUE(f.Close());
  EXPECT_EQ("0123456789ABCDEFGHIJKLMNOPQRST", ReadFile(dir.Sys("out")));
  // There is one question per failed attempt. The second Retry lifts the limit, so the third
  // attempt succeeds.
  ASSERT_EQ(2u, hooks.questions.size());
  EXPECT_EQ("Error: Write error in the file " + dir.Path("out") + ". Probably the disk is full",
            hooks.questions[0]);
  EXPECT_TRUE(hooks.lines.empty());
  EXPECT_EQ(0, GetExitCode());
}

TEST(DiskFile, FailedWriteIsIgnoredWithoutReporting) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  TempDir dir;
  DiskFile f;
  ASSERT_TRUE(f.Create(dir.Path("out").c_str(), nullptr));
  f.reportErrors = false;
  {
    FileSizeLimit limit(4);
    // With reporting off, the part of the write past the limit is dropped without a question; only
    // the 4 bytes allowed reach the file.
    f.Write("0123456789", 10);
  }
  ASSERT_TRUE(f.Close());
  EXPECT_TRUE(hooks.questions.empty());
  EXPECT_EQ("0123", ReadFile(dir.Sys("out")));
}

TEST(DiskFileDeathTest, CancelledWriteEndsTheRunWithCode5AndRemovesTheOutput) {
  TempDir dir;
  std::string out = dir.Path("out");
  EXPECT_EXIT(
      {
        RecordingHooks hooks;
        ScopedHooks scope(&hooks);
        hooks.echo = true;
        hooks.onRetry = [](RecordingHooks*) {
          FileSizeLimit::Lift();  // the log below is a file too (death tests capture it)
          return false;           // Cancel
        };
        DiskFile f;
        f.Create(out.c_str(), nullptr);
        FileSizeLimit limit(4);
        f.Write("0123456789", 10);
        exit(100);
      },
      testing::ExitedWithCode(5), "log: Write error in the file .*out. Probably the disk is full");
  // The output was removed even though the process ended before its DiskFile could be destroyed.
  EXPECT_FALSE(Exists(dir.Sys("out")));
}

TEST(DiskFile, FailedReadReturnsMinusOneWithoutReporting) {
  DiskFile f;
  ASSERT_TRUE(f.Open("/proc/self/mem", nullptr));  // address 0 is never readable
  f.reportErrors = false;
  char buf[16];
  // Reading at offset 0 of the process's own memory fails, and with reporting off Read returns -1.
  EXPECT_EQ(-1, f.Read(buf, sizeof buf));
}

TEST(DiskFileDeathTest, FailedReadEndsTheRunWithCode2AndRemovesThePartlyWrittenOutput) {
  TempDir dir;
  std::string out = dir.Path("out");
  EXPECT_EXIT(
      {
        RecordingHooks hooks;
        ScopedHooks scope(&hooks);
        hooks.echo = true;
        DiskFile output;
        DiskFile archive;
        output.Create(out.c_str(), nullptr);
        output.Write("partial", 7);
        archive.Open("/proc/self/mem", nullptr);
        char buf[16];
        archive.Read(buf, sizeof buf);
        exit(100);
      },
      testing::ExitedWithCode(2), "log: Read error in the file /proc/self/mem");
  // As with Cancel, a failed read with reporting on deletes the unfinished output before ending
  // with code 2.
  EXPECT_FALSE(Exists(dir.Sys("out")));
}

}  // namespace
