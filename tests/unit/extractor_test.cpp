// The extraction driver in-process: archives built with the writer, extracted
// into a temporary destination that is the current directory (as the run
// sequence sets it up), with the headless front end recording the log and
// answering the prompts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/error.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "ui/log.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"
#include "ui/texts.h"
#include "zubpak/format/memory_archive.h"
#include "zubpak/format/name_encoding.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test::Exists;
using test::IsDir;
using test::ModeOf;
using test::ReadFile;

// Copies each character of the string as one byte. Used for raw block payloads and for the bytes
// of an archive built by hand.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A stored entry, so its packed bytes are the data unchanged and the header's sizes and CRC come
// from the data.
MemoryEntry File(const std::string& name, const std::string& data) { return StoredEntry(name, B(data)); }

// Takes the entry by value and returns the changed copy, so these helpers nest. Host system and
// attributes are set together because the same attribute bits mean different things per host, as
// the volume-label and permission tables show.
MemoryEntry Host(MemoryEntry e, uint8_t host, uint32_t attributes) {
  e.header.hostSystem = host;
  e.header.attributes = attributes;
  return e;
}

// XOR with a nonzero mask always changes the stored CRC. The data stays intact, so only the check
// against it can fail.
MemoryEntry BadCrc(MemoryEntry e) {
  e.header.dataCrc ^= 0x5A5A5A5A;
  return e;
}

// ORs the flags in, keeping any already set, so Flagged(BadCrc(...)) keeps both changes.
MemoryEntry Flagged(MemoryEntry e, uint16_t flags) {
  e.header.flags |= flags;
  return e;
}

// A default main header. Only the solid flag is ever set here.
MainHeaderSpec Main(bool solid) {
  MainHeaderSpec m;
  if (solid) m.flags = kMainSolid;
  return m;
}

// Modes as they land on disk: as stored for root, less the umask otherwise.
int Applied(int mode) {
  // umask has no read-only form, so it is set to 0 and at once restored to read the mask. Example:
  // mode 0666 with mask 027 gives 0640; mode 0755 with mask 022 stays 0755.
  if (geteuid() == 0) return mode;
  mode_t mask = umask(0);
  umask(mask);
  return mode & ~int(mask);
}

// Removes everything below the folder, links not followed.
void EmptyFolder(const std::string& sys) {
  // FTW_DEPTH visits a folder's contents before the folder itself (FTW_DP), so each rmdir finds it
  // already empty. FTW_PHYS removes links as links instead of walking into their targets. Level 0
  // is the folder itself, which is kept because it is the current directory during a test.
  // Failures are ignored and the walk always goes on.
  nftw(sys.c_str(), [](const char* p, const struct stat*, int type, FTW* at) {
    if (at->level == 0) return 0;
    if (type == FTW_DP) rmdir(p);
    else unlink(p);
    return 0;
  }, 16, FTW_PHYS | FTW_DEPTH);
}

// The file time of a local-time stamp, with the UTC offset in force now.
int64_t LocalToEpoch(int year, int month, int day, int hour, int minute, int second) {
  // timegm reads the fields as if they were UTC. Subtracting the offset in force now gives the
  // instant of that local wall-clock time. Example: at UTC+1, 13:25:42 local becomes the epoch
  // second of 12:25:42 UTC.
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return int64_t(timegm(&t)) - local.tm_gmtoff;
}

// Each test runs with the current directory set to dir_/out, a reset run state, fresh errors,
// recording run hooks and a headless front end. Outputs named without a prefix therefore land in
// the destination.
class ExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Global state is reset before the directory changes, so a failed ASSERT below leaves no
    // half-set run behind.
    ResetSfxState();
    runStatus.runState = Running;
    Answer(HeadlessAnswers{});
    SetRunHooks(&hooks_);
    ResetErrors();
    ASSERT_EQ(0, mkdir(dir_.Sys("out").c_str(), 0755));
    // The directory is saved before the chdir so TearDown can go back to it. A path longer than
    // savedCwd_ makes getcwd fail and the test stop.
    ASSERT_NE(nullptr, getcwd(savedCwd_, sizeof savedCwd_));
    ASSERT_EQ(0, chdir(dir_.Sys("out").c_str()));
  }
  void TearDown() override {
    // Returns to the saved directory before the front end and hooks are cleared, leaving the
    // process as SetUp found it.
    EXPECT_EQ(0, chdir(savedCwd_));
    SetFrontEnd(nullptr);
    SetRunHooks(nullptr);
    ResetErrors();
    ResetSfxState();
  }

  void Answer(const HeadlessAnswers& answers) {
    // Each call builds a new front end, so its log, counters and answers all start over.
    front_ = std::make_unique<HeadlessFrontEnd>(answers);
    SetFrontEnd(front_.get());
  }
  // An empty destination, a fresh run state and front end: for each case of a table.
  void Fresh(const HeadlessAnswers& answers = HeadlessAnswers{}) {
    // Empties the destination but keeps the folder itself, since it may be the current directory.
    // The current directory and prefix_ are left as the previous case set them.
    EmptyFolder(Out());
    ResetSfxState();
    runStatus.runState = Running;
    Answer(answers);
  }

  // Extracts the archive into the current directory as the module does; the
  // exit code.
  int Extract(const Bytes& archive, char command = 'X') {
    // The archive is always written to dir_/a.zub, beside the destination, so it never shows up in
    // Tree().
    std::string path = dir_.Path("a.zub");
    EXPECT_TRUE(test::WriteFile(dir_.Sys("a.zub"), std::string(archive.begin(), archive.end())));
    return ExtractFile(path, command);
  }
  int ExtractFile(const std::string& path, char command = 'X') {
    // Clears earlier errors so the returned exit code reflects only this run.
    ResetErrors();
    ExtractOptions options;
    options.command = command;
    // The mask "*" selects every entry. Anything not extracted is left out by the extractor's own
    // rules, not by selection.
    options.fileMasks.Add("*");
    options.archiveNames.Add(path.c_str());
    options.restoreSecurity = true;
    // Points at the shared password storage, so a password asked for once serves every later
    // encrypted entry of the run.
    options.passwords = &sfx.password;  // asked through the front end, as the module does
    // CopyText is given the field's size, so prefix_ is bounded by destPrefix. The long-name
    // test's prefix is over 1,000 bytes.
    CopyText(options.destPrefix, prefix_.c_str(), sizeof options.destPrefix);
    Extractor x;
    x.Run(options);
    // Saved before the Extractor is destroyed. It counts entries extracted, not folders created on
    // the way.
    extracted_ = x.extractedCount;
    return GetExitCode();
  }

  std::string Log() const { return std::string(front_->log.Data(), size_t(front_->log.Size())); }
  // Out() is the destination itself; Out("d/a.txt") is dir_/out/d/a.txt.
  std::string Out(const std::string& rel = "") const { return dir_.Sys(rel.empty() ? "out" : "out/" + rel); }
  // Every name below the destination, folders with a trailing slash.
  std::set<std::string> Tree() const { return List(Out(), ""); }
  // Recurses into each folder, adding the folder as "name/" and then its contents under that
  // prefix. A missing folder gives an empty set instead of failing.
  static std::set<std::string> List(const std::string& sys, const std::string& prefix) {
    std::set<std::string> names;
    DIR* d = opendir(sys.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string full = sys + "/" + n;
      if (IsDir(full)) {
        names.insert(prefix + n + "/");
        for (const auto& inner : List(full, prefix + n + "/")) names.insert(inner);
      } else {
        names.insert(prefix + n);
      }
    }
    closedir(d);
    return names;
  }

  test::TempDir dir_;
  std::unique_ptr<HeadlessFrontEnd> front_;
  test::LogHooks hooks_;
  uint32_t extracted_ = 0;
  char savedCwd_[4096];
  // Stays empty unless a test sets it. Fresh does not reset it.
  std::string prefix_;  // the destination before every output name, as zubpak's -C gives it
};

// Counts lines that begin with start. The break stops the loop on the last line, where find
// returns npos and npos + 1 would wrap to 0 and start over. Example: "  Extracting a\nE x\nE y"
// with "E " gives 2.
int CountLines(const std::string& log, const std::string& start) {
  int n = 0;
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    if (log.compare(at, start.size(), start) == 0) ++n;
    if (log.find('\n', at) == std::string::npos) break;
  }
  return n;
}

bool MakeDirs(const std::string& sys) {
  // Creates each parent in turn, like mkdir -p. The search starts at 1 to skip the leading slash,
  // and errors on parents are ignored; only the last mkdir decides the result, where an existing
  // folder also counts as success.
  for (size_t slash = sys.find('/', 1); slash != std::string::npos; slash = sys.find('/', slash + 1))
    mkdir(sys.substr(0, slash).c_str(), 0755);
  return mkdir(sys.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string ProgramPathOf(std::string sys) {
  // Turns a system path into the program's backslash form, the form the prefixes below are built
  // in.
  for (char& c : sys)
    if (c == '/') c = '\\';
  return sys;
}

// The two ways outputs are named: the module works in the destination with no
// prefix; zubpak's extract names the destination before each output.
struct DestinationForm {
  const char* label;
  bool prefixed;
};
// Each table below runs once per form: in the destination with no prefix, and from dir_ with the
// destination path before every name.
constexpr DestinationForm kDestinationForms[] = {{"module: in the destination", false},
                                                 {"zubpak: -C destination", true}};

// ---------------------------------------------------------------------------
// Walks that succeed

TEST_F(ExtractorTest, StoredFilesAndFoldersInSolidAndNonSolidArchives) {
  std::string big;
  // 76,800 bytes, more than one 64 KB copy. Since 7 is odd, char(i * 7) repeats only every 256
  // bytes, so misplaced blocks would show.
  for (int i = 0; i < 300 * 256; ++i) big += char(i * 7);  // more than one 64 KB copy
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "non-solid");
    Fresh();
    int code = Extract(BuildArchive(Main(solid), {FolderEntry("docs"), File("docs/readme.txt", "read me"),
                                                  File("big.bin", big), File("empty", ""),
                                                  File("deep/er/f.txt", "in folders made on the way")}));
    EXPECT_EQ(0, code);
    EXPECT_EQ(5u, extracted_);
    // The log uses backslashes even though the names were given with slashes, and the folder entry
    // gets its own line.
    EXPECT_EQ("  Extracting docs\n  Extracting docs\\readme.txt\n  Extracting big.bin\n  Extracting empty\n"
              "  Extracting deep\\er\\f.txt\n",
              Log());
    // deep/ and deep/er/ exist although no entry names them: they are made on the way to
    // deep/er/f.txt, and extracted_ still counts 5.
    EXPECT_EQ((std::set<std::string>{"docs/", "docs/readme.txt", "big.bin", "empty", "deep/", "deep/er/",
                                     "deep/er/f.txt"}),
              Tree());
    EXPECT_EQ("read me", ReadFile(Out("docs/readme.txt")));
    EXPECT_EQ(big, ReadFile(Out("big.bin")));
    EXPECT_EQ("", ReadFile(Out("empty")));
    EXPECT_EQ("in folders made on the way", ReadFile(Out("deep/er/f.txt")));
  }
}

TEST_F(ExtractorTest, ReservedNamesAndFileVersionsAreNeverExtracted) {
  // The skipped entries carry a wrong CRC as well: skipped data is not checked.
  const std::vector<MemoryEntry> entries = {
      File("a.txt", "a"), BadCrc(File("__zub_hidden", "h")), BadCrc(File("dir/__zub_x", "x")),
      Flagged(BadCrc(File("old.txt", "v1")), kEntryVersion), File("b.txt", "b")};
  const struct {
    bool solid;
    const char* log;
  } kCases[] = {
      {false, "  Extracting a.txt\n  Extracting b.txt\n"},
      {true, "  Extracting a.txt\n  Skipping __zub_hidden\n  Skipping dir\\__zub_x\n  Skipping old.txt\n"
             "  Extracting b.txt\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.solid ? "solid" : "non-solid");
    Fresh();
    // Exit code 0 despite the bad CRCs: skipped entries are never checked. Only a solid archive
    // logs them, as "Skipping".
    EXPECT_EQ(0, Extract(BuildArchive(Main(c.solid), entries)));
    EXPECT_EQ(c.log, Log());
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), Tree());
    EXPECT_EQ(2u, extracted_);
  }
}

TEST_F(ExtractorTest, VolumeLabelsOfDosHostsAreSkippedSilently) {
  // On hosts 0 to 2, attribute bit 0x08 marks a volume label, even alongside 0x20. On host 3 the
  // attributes are a Unix mode, where 0x08 is group execute and the entry is an ordinary file.
  const struct {
    uint8_t host;
    uint32_t attributes;
    bool label;
  } kCases[] = {
      {0, 0x08, true},
      {1, 0x28, true},
      {2, 0x08, true},
      {0, 0x20, false},
      {3, 0100644 | 0x08, false},  // a Unix mode with group execute
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "host " << int(c.host) << " attributes " << c.attributes);
    Fresh();
    // A label carries no data: the walk goes on right after its header.
    int code = Extract(BuildArchive({}, {Host(File("LABEL", ""), c.host, c.attributes), File("f", "f")}));
    EXPECT_EQ(0, code);
    EXPECT_EQ(c.label ? "  Extracting f\n" : "  Extracting LABEL\n  Extracting f\n", Log());
    EXPECT_EQ(!c.label, Exists(Out("LABEL")));
  }
}

TEST_F(ExtractorTest, OldEntriesWithTheFolderAttributeAreFolders) {
  const struct {
    uint8_t version;
    bool folder;
  } kCases[] = {{15, true}, {19, true}, {20, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.version));
    Fresh();
    MemoryEntry e = Host(File("olddir", ""), 0, 0x10);
    e.header.minVersion = c.version;
    EXPECT_EQ(0, Extract(BuildArchive({}, {e})));
    EXPECT_EQ(c.folder, IsDir(Out("olddir")));
    EXPECT_TRUE(Exists(Out("olddir")));
  }
}

TEST_F(ExtractorTest, StoredNamesAreConvertedFromTheirCodePages) {
  MemoryEntry oem = File("x", "1");
  // Narrow form only, so the name is converted from its code page. The log and the tree show it as
  // UTF-8.
  oem.header.nameField = BuildNameField(NameForm::Narrow, "caf\x82-oem.txt", u"");  // CP437 e-acute
  MemoryEntry compact = File("x", "2");
  // Both forms are present and unicodeName is set, so the Unicode name is used, not the "?" narrow
  // one.
  compact.header.nameField = BuildNameField(NameForm::Compact, "?-compact.txt", u"\u0436-compact.txt");
  compact.header.unicodeName = true;
  MemoryEntry utf8 = File("x", "3");
  // Empty narrow name: only the UTF-8 form can name it, and its slash makes the folder d.
  utf8.header.nameField = BuildNameField(NameForm::Utf8, "", u"d/\u00FC-utf8.txt");
  utf8.header.unicodeName = true;
  EXPECT_EQ(0, Extract(BuildArchive({}, {oem, compact, utf8})));
  EXPECT_EQ("  Extracting caf\xC3\xA9-oem.txt\n  Extracting \xD0\xB6-compact.txt\n"
            "  Extracting d\\\xC3\xBC-utf8.txt\n",
            Log());
  EXPECT_EQ((std::set<std::string>{"caf\xC3\xA9-oem.txt", "\xD0\xB6-compact.txt", "d/", "d/\xC3\xBC-utf8.txt"}),
            Tree());
  EXPECT_EQ("2", ReadFile(Out("\xD0\xB6-compact.txt")));
}

TEST_F(ExtractorTest, BlocksThatEndTheWalkOfAVolume) {
  const struct {
    const char* label;
    Bytes between;  // after a.txt, before b.txt
    bool bExtracted;
  } kCases[] = {
      {"service block AV", BuildEntryHeader(StoredServiceBlock("AV", {}).header), false},
      {"old AV block", BuildRawBlock(0x76, 0, B("av")), false},
      {"old signature block", BuildRawBlock(0x79, 0, B("sign")), false},
      {"other service block", BuildEntryHeader(StoredServiceBlock("ACL", {}).header), true},
      {"unknown block", BuildRawBlock(0x77, 0, B("?")), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Fresh();
    MemoryEntry a = File("a.txt", "a"), b = File("b.txt", "b");
    // Assembled by hand so that c.between can sit between two entries, which BuildArchive cannot
    // place.
    Bytes archive = MarkerBytes();
    for (const Bytes& part : {BuildMainHeader({}), BuildEntryHeader(a.header), a.packed, c.between,
                              BuildEntryHeader(b.header), b.packed, BuildEndHeader({})})
      archive.insert(archive.end(), part.begin(), part.end());
    // Exit code 0 in every case: a block that ends the walk is not an error. Only b.txt's absence
    // tells the cases apart.
    EXPECT_EQ(0, Extract(archive));
    EXPECT_EQ(c.bExtracted ? "  Extracting a.txt\n  Extracting b.txt\n" : "  Extracting a.txt\n", Log());
    EXPECT_EQ(c.bExtracted, Exists(Out("b.txt")));
    EXPECT_TRUE(Exists(Out("a.txt")));
  }
}

TEST_F(ExtractorTest, MissingNextVolumeBetweenEntriesEndsTheWalkWithExitCode1) {
  Bytes archive = BuildArchive({}, {File("a.txt", "a")}, false);
  // The end header appended here carries kEndNextVolume, so the extractor asks for a volume that
  // the headless front end does not supply.
  Bytes end = BuildEndHeader({kEndNextVolume, {}, {}, {}, false});
  archive.insert(archive.end(), end.begin(), end.end());
  EXPECT_EQ(1, Extract(archive));  // the next-volume question is cancelled
  EXPECT_EQ("  Extracting a.txt\nE The required volume is absent\n", Log());
  EXPECT_EQ("a", ReadFile(Out("a.txt")));
}

TEST_F(ExtractorTest, NamesThatClimbOutOfTheDestinationLandInside) {
  const std::string absolute = dir_.Sys("abs.txt");  // would land next to the destination
  MemoryEntry mixed = File("x", "6");
  // The Unicode name wins over "safe6.txt" and is made safe on its own, giving wide6.txt.
  mixed.header.nameField = BuildNameField(NameForm::Compact, "safe6.txt", u"..\\..\\wide6.txt");
  mixed.header.unicodeName = true;
  EXPECT_EQ(0, Extract(BuildArchive({}, {File("../../up1.txt", "1"), File("\\root2.txt", "2"),
                                         File("C:\\drive3.txt", "3"), File("a/../../up4.txt", "4"),
                                         File(absolute, "5"), mixed, File("..\\.\\..\\dots7.txt", "7")})));
  // The absolute name keeps its folders, below the destination.
  std::set<std::string> expected = {"up1.txt", "root2.txt", "drive3.txt", "up4.txt", "wide6.txt", "dots7.txt"};
  // Adds each folder of the absolute name in Tree()'s form. Example: "/t/d/abs.txt" has slashes at
  // 2 and 4, giving "t/" and "t/d/", then "t/d/abs.txt" below.
  for (size_t slash = absolute.find('/', 1); slash != std::string::npos; slash = absolute.find('/', slash + 1))
    expected.insert(absolute.substr(1, slash));
  expected.insert(absolute.substr(1));
  EXPECT_EQ(expected, Tree());
  // Nothing but the archive and the destination next to the destination.
  for (const std::string& name : List(dir_.Sys(), ""))
    EXPECT_TRUE(name == "a.zub" || name.compare(0, 4, "out/") == 0) << name;
}

TEST_F(ExtractorTest, FolderNamedLikeTheParentChangesNothingAboveTheDestination) {
  MemoryEntry wide = Host(FolderEntry("x"), 3, 040751);
  wide.header.nameField = BuildNameField(NameForm::Compact, "x", u"..");
  wide.header.unicodeName = true;
  MemoryEntry narrow = Host(FolderEntry("x"), 3, 040751);
  narrow.header.nameField = BuildNameField(NameForm::Narrow, "..", u"");
  Bytes archive = BuildArchive({}, {wide, narrow});
  ASSERT_TRUE(test::WriteFile(dir_.Sys("a.zub"), std::string(archive.begin(), archive.end())));
  // A mode unlike the entries' 0751 and a stat taken before, so any chmod or time change on the
  // parent would show.
  ASSERT_EQ(0, chmod(dir_.Sys().c_str(), 0700));
  struct stat before;
  ASSERT_EQ(0, stat(dir_.Sys().c_str(), &before));
  ExtractFile(dir_.Path("a.zub"));
  struct stat after;
  ASSERT_EQ(0, stat(dir_.Sys().c_str(), &after));
  EXPECT_EQ(0700, int(after.st_mode & 07777));
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  // The wide entry's narrow name is "x". The narrow entry's ".." reduces to the destination and
  // leaves no trace.
  EXPECT_TRUE(IsDir(Out("x")));  // the Unicode name was empty: the narrow one is used
}

// A name reduced to nothing names the destination itself: a folder entry so
// named changes nothing (not its mode, not its time), with or without a prefix.
TEST_F(ExtractorTest, FolderNamedNothingLeavesTheDestinationAlone) {
  MemoryEntry dots = Host(FolderEntry("x"), 3, 040777);
  dots.header.nameField = BuildNameField(NameForm::Compact, "..", u"..");
  dots.header.unicodeName = true;
  MemoryEntry slash = Host(FolderEntry("x"), 3, 040777);
  slash.header.nameField = BuildNameField(NameForm::Narrow, "/", u"");
  Bytes archive = BuildArchive({}, {dots, slash, File("kept.txt", "k")});
  ASSERT_TRUE(test::WriteFile(dir_.Sys("a.zub"), std::string(archive.begin(), archive.end())));
  for (const auto& form : kDestinationForms) {
    SCOPED_TRACE(form.label);
    Fresh();
    // 0700 differs from the entries' 0777, so a chmod on the destination would change the mode
    // checked below.
    ASSERT_EQ(0, chmod(Out().c_str(), 0700));
    // For the prefixed form the run starts from dir_, so only the prefix leads into the
    // destination.
    ASSERT_EQ(0, chdir(form.prefixed ? dir_.Sys().c_str() : Out().c_str()));
    prefix_ = form.prefixed ? dir_.Path("out") + "\\" : "";
    EXPECT_EQ(0, ExtractFile(dir_.Path("a.zub"))) << Log();
    struct stat st;
    ASSERT_EQ(0, stat(Out().c_str(), &st));
    EXPECT_EQ(0700, int(st.st_mode & 07777));
    EXPECT_EQ(std::set<std::string>{"kept.txt"}, Tree());
  }
}

// A Unicode name that the safe-name rules empty, beside a valid narrow name:
// the narrow name is used, never the destination itself.
TEST_F(ExtractorTest, EmptiedUnicodeNameFallsBackToTheNarrowName) {
  MemoryEntry file = File("x", "data");
  file.header.nameField = BuildNameField(NameForm::Compact, "plain.txt", u"..");
  file.header.unicodeName = true;
  MemoryEntry inFolder = File("x", "more");
  inFolder.header.nameField = BuildNameField(NameForm::Compact, "d/inner.txt", u"\\..");
  inFolder.header.unicodeName = true;
  Bytes archive = BuildArchive({}, {file, inFolder});
  ASSERT_TRUE(test::WriteFile(dir_.Sys("a.zub"), std::string(archive.begin(), archive.end())));
  for (const auto& form : kDestinationForms) {
    SCOPED_TRACE(form.label);
    Fresh();
    ASSERT_EQ(0, chdir(form.prefixed ? dir_.Sys().c_str() : Out().c_str()));
    prefix_ = form.prefixed ? dir_.Path("out") + "\\" : "";
    EXPECT_EQ(0, ExtractFile(dir_.Path("a.zub"))) << Log();
    EXPECT_EQ("data", ReadFile(Out("plain.txt")));
    EXPECT_EQ("more", ReadFile(Out("d/inner.txt")));
  }
}

// Names up to the platform's 8-bit limit are used whole; a longer one (or one
// that does not fit after the destination) fails on its own with exit code 9
// and leaves nothing under a shortened name, and the walk goes on.
TEST_F(ExtractorTest, LongNamesAreUsedWholeOrFailNeverCut) {
  // Ten folders of 110 bytes and a file: a 1,219-byte name.
  std::string longName;
  // Ten parts of 110 letters plus a slash, then 109 letters: 10 × 111 + 109 = 1,219, as the assert
  // confirms.
  for (int i = 0; i < 10; ++i) longName += std::string(110, char('a' + i)) + "/";
  longName += std::string(109, 'z');
  ASSERT_EQ(1219u, longName.size());
  std::string tooLong;  // more than the name field gives (4,095 bytes)
  while (tooLong.size() < 5000) tooLong += std::string(200, 'q') + "/";
  tooLong += "f";
  // A Unicode name of 968 units after a destination of over 1,000 passes the
  // UTF-16 limit; the narrow form of the same name is used.
  std::u16string wideLong;
  for (int i = 0; i < 8; ++i) wideLong += std::u16string(120, u'\u00E9') + u"\\";
  wideLong += u"w";
  MemoryEntry wideEntry = File("x", "wide");
  wideEntry.header.nameField = BuildNameField(NameForm::Utf8, "", wideLong);
  wideEntry.header.unicodeName = true;
  std::string wideUtf8;
  // The expected path of wideEntry: each é is two bytes in UTF-8, giving 8 × 241 + 1 = 1,929
  // bytes.
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 120; ++k) wideUtf8 += "\xC3\xA9";
    wideUtf8 += "/";
  }
  wideUtf8 += "w";
  Bytes archive = BuildArchive({}, {File(longName, "long"), File(tooLong, "lost"), wideEntry,
                                    File("after.txt", "after")});
  ASSERT_TRUE(test::WriteFile(dir_.Sys("a.zub"), std::string(archive.begin(), archive.end())));
  // A destination whose own name is long, for the prefixed form.
  std::string deep = "out";
  // "out" plus nine parts of a slash and 110 letters: 1,002 bytes before any entry name, beside
  // the 4,096-byte buffer getcwd uses above.
  for (int i = 0; i < 9; ++i) deep += "/" + std::string(110, char('A' + i));
  for (const auto& form : kDestinationForms) {
    SCOPED_TRACE(form.label);
    Fresh();
    std::string dest = form.prefixed ? dir_.Sys(deep) : Out();
    ASSERT_TRUE(MakeDirs(dest));
    ASSERT_EQ(0, chdir(form.prefixed ? dir_.Sys().c_str() : Out().c_str()));
    prefix_ = form.prefixed ? ProgramPathOf(dest) + "\\" : "";
    // Exit code 9 comes from tooLong alone; long, wide and after.txt are all written whole in both
    // forms.
    EXPECT_EQ(9, ExtractFile(dir_.Path("a.zub"))) << Log();
    EXPECT_EQ("long", ReadFile(dest + "/" + longName));
    EXPECT_EQ("wide", ReadFile(dest + "/" + wideUtf8));
    EXPECT_EQ("after", ReadFile(dest + "/after.txt"));
    // One error line, for the name too long; nothing made under any part of it.
    const std::string log = Log();
    EXPECT_EQ(1, CountLines(log, "E ")) << log;
    EXPECT_NE(std::string::npos, log.find("\nE Cannot create " + std::string(200, 'q'))) << log;
    // Tree() lists dir_/out, so in the prefixed form names start with the long A folder. Anything
    // made from tooLong would start with q.
    for (const std::string& name : Tree()) EXPECT_NE('q', name[0]) << name;
  }
}

// ---------------------------------------------------------------------------
// Entries that fail

TEST_F(ExtractorTest, UnknownMethodIsReportedAndTheWalkGoesOn) {
  MemoryEntry packed = File("packed.bin", "xyz");
  packed.header.minVersion = 20;
  // With method 0x33 the log shows "Unknown method". Exit code 1 and one counted error, and
  // nothing is left of packed.bin.
  packed.header.method = 0x33;
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "non-solid");
    Fresh();
    EXPECT_EQ(1, Extract(BuildArchive(Main(solid), {packed, File("next.txt", "n")})));
    EXPECT_EQ("  Extracting packed.bin\nE Unknown method in packed.bin\n  Extracting next.txt\n", Log());
    EXPECT_EQ((std::set<std::string>{"next.txt"}), Tree());
    EXPECT_EQ(1, runStatus.errorCount) << Log();
  }
}

TEST_F(ExtractorTest, FolderEntriesNeedNoDecoder) {
  MemoryEntry folder = FolderEntry("d");
  folder.header.minVersion = 29;
  folder.header.method = 0x33;
  // The same method on a folder entry is not an error, since a folder has no data to decode.
  EXPECT_EQ(0, Extract(BuildArchive({}, {folder})));
  EXPECT_EQ("  Extracting d\n", Log());
  EXPECT_TRUE(IsDir(Out("d")));
}

TEST_F(ExtractorTest, PartContinuedFromAPreviousVolumeIsNeverWrittenByItself) {
  MemoryEntry tail = Flagged(BadCrc(File("tail.bin", "rest of a file")), kEntryFromPrevious);
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "non-solid");
    Fresh();
    // Exit code 0 despite the bad CRC and the log line: a part continued from a previous volume is
    // neither written nor checked on its own.
    EXPECT_EQ(0, Extract(BuildArchive(Main(solid), {tail, File("b.txt", "b")})));
    EXPECT_EQ("  Extracting tail.bin\n  Extracting b.txt\n", Log());
    EXPECT_EQ((std::set<std::string>{"b.txt"}), Tree());
  }
}

TEST_F(ExtractorTest, CrcMismatchIsReportedAndLeavesNoFile) {
  EXPECT_EQ(3, Extract(BuildArchive({}, {BadCrc(File("d/bad.txt", "broken")), File("good.txt", "g")})));
  EXPECT_EQ("  Extracting d\\bad.txt\nE CRC failed in d\\bad.txt\n  Extracting good.txt\n", Log());
  // d/ was made on the way and remains; bad.txt itself is removed after the CRC check fails.
  EXPECT_EQ((std::set<std::string>{"d/", "good.txt"}), Tree());
}

TEST_F(ExtractorTest, EncryptedEntriesAskForThePasswordOnce) {
  MemoryEntry a = Flagged(File("a.txt", "0123456789abcdef"), kEntryEncrypted);
  MemoryEntry b = Flagged(File("b.txt", "fedcba9876543210"), kEntryEncrypted);
  a.header.minVersion = b.header.minVersion = 29;
  // The same fixed CRC on both. Only the exit code, the log and the empty tree are checked, not
  // the decrypted text.
  a.header.dataCrc = b.header.dataCrc = 0x12345678;  // what the plain text would give
  {
    SCOPED_TRACE("password given");
    HeadlessAnswers answers;
    answers.password = "secret";
    Answer(answers);
    EXPECT_EQ(3, Extract(BuildArchive({}, {a, b})));
    // Asked once for two encrypted entries: the answer is kept in sfx.password for the rest of the
    // run.
    EXPECT_EQ(1, front_->passwordAsked);
    EXPECT_EQ("  Extracting a.txt\nE CRC failed in the encrypted file a.txt (wrong password ?)\n"
              "  Extracting b.txt\nE CRC failed in the encrypted file b.txt (wrong password ?)\n",
              Log());
    EXPECT_TRUE(Tree().empty());
  }
  {
    SCOPED_TRACE("prompt cancelled");
    Fresh();
    // No password given: the prompt is cancelled, the run state becomes Cancelled and plain.txt is
    // never reached, with exit code 1.
    EXPECT_EQ(1, Extract(BuildArchive({}, {a, File("plain.txt", "p")})));
    EXPECT_EQ("  Extracting a.txt\nE Wrong password for a.txt\n", Log());
    EXPECT_EQ(Cancelled, runStatus.runState);
    EXPECT_TRUE(Tree().empty());  // the archive is abandoned
  }
}

TEST_F(ExtractorTest, InvalidNameThatCannotBeCreatedIsRetriedOnceWithUnderscores) {
  // A file where the folder a\x01b should go, so the first create fails.
  ASSERT_TRUE(test::WriteFile(Out("a\x01" "b"), "a file where a folder is needed"));
  // Exit code 9 stays even though the retry under the underscored name a_b succeeds and extracted_
  // counts it.
  EXPECT_EQ(9, Extract(BuildArchive({}, {File("a\x01" "b/c.txt", "retried")})));
  EXPECT_EQ("  Extracting a\x01" "b\\c.txt\nE Cannot create a\x01" "b\\c.txt\n", Log());
  EXPECT_EQ("retried", ReadFile(Out("a_b/c.txt")));
  EXPECT_EQ(1u, extracted_);

  // When the corrected name fails as well, it is reported too.
  Fresh();
  ASSERT_TRUE(test::WriteFile(Out("a\x01" "b"), "file"));
  ASSERT_TRUE(test::WriteFile(Out("a_b"), "file"));
  EXPECT_EQ(9, Extract(BuildArchive({}, {File("a\x01" "b/c.txt", "lost")})));
  // Each failed name gets its own line: the original, then the corrected one.
  EXPECT_EQ("  Extracting a\x01" "b\\c.txt\nE Cannot create a\x01" "b\\c.txt\nE Cannot create a_b\\c.txt\n",
            Log());
}

TEST_F(ExtractorTest, SolidEntryWhoseOutputCannotBeCreatedIsDecodedWithoutCheck) {
  ASSERT_TRUE(test::WriteFile(Out("x"), "a file"));
  // The bad CRC is not reported: the data is decoded without a check, presumably to keep the solid
  // stream going, and after.txt still follows with exit code 9.
  EXPECT_EQ(9, Extract(BuildArchive(Main(true), {BadCrc(File("x/f.txt", "f")), File("after.txt", "a")})));
  EXPECT_EQ("  Extracting x\\f.txt\nE Cannot create x\\f.txt\n  Extracting after.txt\n", Log());
  EXPECT_EQ("a", ReadFile(Out("after.txt")));
}

TEST_F(ExtractorTest, NothingExtractedEndsWithExitCode1) {
  const struct {
    const char* label;
    Bytes archive;
    const char* log;
    int code;
  } kCases[] = {
      {"no entries", BuildArchive({}, {}), "", 1},
      {"nothing selected", BuildArchive({}, {File("__zub_only", "z")}), "", 1},
      {"only a volume label", BuildArchive({}, {Host(File("LBL", ""), 0, 0x08)}), "", 1},
      {"no archive in the file", B("just some bytes, no marker"), "", 1},
      {"only a folder", BuildArchive({}, {FolderEntry("d")}), "  Extracting d\n", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Fresh();
    EXPECT_EQ(c.code, Extract(c.archive));
    EXPECT_EQ(c.log, Log());
  }
  Fresh();
  std::string missing = dir_.Path("missing.zub");
  // A missing archive gives exit code 6, and the name is shown in the form it was given.
  EXPECT_EQ(6, ExtractFile(missing));
  EXPECT_EQ("E Cannot open " + missing + "\n", Log());
}

TEST_F(ExtractorTest, TestModeChecksEverythingAndWritesNothing) {
  // 'T' tests instead of extracting. extracted_ counts d and d/a.txt, but not even the folder is
  // created.
  EXPECT_EQ(3, Extract(BuildArchive({}, {FolderEntry("d"), File("d/a.txt", "a"), BadCrc(File("b.txt", "b"))}),
                       'T'));
  EXPECT_EQ("  Extracting d\n  Extracting d\\a.txt\n  Extracting b.txt\nE CRC failed in b.txt\n", Log());
  EXPECT_TRUE(Tree().empty());
  EXPECT_EQ(2u, extracted_);
}

// ---------------------------------------------------------------------------
// Output size, metadata

TEST_F(ExtractorTest, OutputIsPreSizedOnlyWhenTheSizesLookSound) {
  // Stored entries whose unpacked size differs from the packed bytes: the data
  // CRC covers the bytes written, so the only trace of pre-sizing is the length.
  const struct {
    const char* label;
    size_t packedBytes;
    // When set, the header's packed size no longer matches the packed bytes actually present.
    int64_t declaredPacked;  // -1: the packed bytes
    int64_t unpacked;
    bool brokenHeader;
    int64_t length;
  } kCases[] = {
      {"packed x 2048 above unpacked", 10, -1, 20479, false, 20479},
      {"packed x 2048 equal to unpacked", 10, -1, 20480, false, 10},
      {"a broken header suppresses it", 10, -1, 100, true, 10},
      {"large, but the archive is longer than the packed size", 100000, -1, 150000000, false, 150000000},
      {"large, and the packed size goes past the archive", 10, 60000000, 100000000, false, 10},
      {"just below the large limit", 10, 60000000, 99999999, false, 99999999},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Fresh();
    std::string data(c.packedBytes, 'p');
    MemoryEntry e = File("f.bin", data);
    e.header.unpackedSize = uint64_t(c.unpacked);
    if (c.declaredPacked >= 0) e.header.packedSize = uint64_t(c.declaredPacked);
    e.header.breakCrc = c.brokenHeader;
    // The exit code is not checked; only the length and the first bytes matter.
    Extract(BuildArchive({}, {e}, c.declaredPacked < 0));
    struct stat st;
    ASSERT_EQ(0, stat(Out("f.bin").c_str(), &st)) << Log();
    EXPECT_EQ(c.length, int64_t(st.st_size));
    FILE* f = fopen(Out("f.bin").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::string head(data.size(), '\0');
    EXPECT_EQ(data.size(), fread(head.data(), 1, head.size(), f));
    fclose(f);
    // Only the first packed-size bytes are compared: whatever fills a pre-sized file beyond them
    // is not checked.
    EXPECT_EQ(data, head);
  }
}

TEST_F(ExtractorTest, PermissionsFromUnixAndDosHosts) {
  const struct {
    const char* name;
    uint8_t host;
    uint32_t attributes;
    bool folder;
    int mode;
  } kCases[] = {
      {"tool", 3, 0100755, false, 0755},
      {"setuid", 3, 0104755, false, 0755},
      {"private", 3, 0100600, false, 0600},
      {"unix-ro", 3, 0100444, false, 0444},
      {"dos-ro", 0, 0x01, false, 0444},
      {"dos-plain", 0, 0x20, false, 0644},
      {"win-ro-hidden", 2, 0x23, false, 0444},
      {"dir-unix", 3, 040750, true, 0750},
      {"dir-unix-locked", 3, 040500, true, 0700},  // folders keep u+rwx
      {"dir-dos", 0, 0x10, true, 0755},
  };
  std::vector<MemoryEntry> entries;
  for (const auto& c : kCases) {
    MemoryEntry e = c.folder ? FolderEntry(c.name) : File(c.name, "content");
    entries.push_back(Host(e, c.host, c.attributes));
  }
  EXPECT_EQ(0, Extract(BuildArchive({}, entries)));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.folder, IsDir(Out(c.name)));
    // Applied removes the umask bits, since outputs are made under it unless run as root.
    EXPECT_EQ(Applied(c.mode), ModeOf(Out(c.name)));
  }
}

TEST_F(ExtractorTest, ModificationTimesWithSubSecondsAreRestoredBeforeTheAttributes) {
  const uint32_t kDos = 0x5A2E6B35;  // 2025-01-14 13:25:42
  MemoryEntry precise = File("precise.txt", "p");
  precise.header.times[kModifiedTime] = {true, 0, true, 1234567, 3};
  MemoryEntry readOnly = Host(File("readonly.txt", "r"), 0, 0x01);
  // The sub-second part here is counted in units of 100 ns, hence the × 100 below.
  readOnly.header.times[kModifiedTime] = {true, 0, false, 0x120000, 1};
  MemoryEntry folder = FolderEntry("folder", kDos);
  EXPECT_EQ(0, Extract(BuildArchive({}, {precise, readOnly, folder})));
  const struct {
    const char* name;
    int second;
    long nanoseconds;
  } kCases[] = {
      {"precise.txt", 43, 123456700},
      {"readonly.txt", 42, 0x120000 * 100L},
      {"folder", 42, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    ASSERT_EQ(0, stat(Out(c.name).c_str(), &st));
    EXPECT_EQ(LocalToEpoch(2025, 1, 14, 13, 25, c.second), int64_t(st.st_mtim.tv_sec));
    EXPECT_EQ(c.nanoseconds, st.st_mtim.tv_nsec);
  }
  // Checks that the read-only file still has its time, set while it was writable, before its mode
  // was applied.
  EXPECT_EQ(Applied(0444), ModeOf(Out("readonly.txt")));
}

// ---------------------------------------------------------------------------
// Existing outputs

TEST_F(ExtractorTest, ExistingFilesFollowTheAnswers) {
  struct Existing {
    const char* name;
    const char* content;
    int mode;
  };
  const struct {
    const char* label;
    std::vector<Existing> existing;
    std::vector<int> answers;  // of the replace dialog, in turn
    const char* renameTo;
    int asked;
    std::set<std::string> tree;
    std::vector<std::pair<const char*, const char*>> contents;
    bool overwriteAll, skipExisting;
  } kCases[] = {
      {"Yes over a read-only file", {{"d/a.txt", "old", 0444}}, {1}, nullptr, 1,
       {"d/", "d/a.txt", "b.txt", "c.txt"}, {{"d/a.txt", "new a"}}, false, false},
      {"No each time", {{"d/a.txt", "old", 0644}, {"b.txt", "old b", 0644}}, {2}, nullptr, 2,
       {"d/", "d/a.txt", "b.txt", "c.txt"}, {{"d/a.txt", "old"}, {"b.txt", "old b"}, {"c.txt", "new c"}},
       false, false},
      {"No to all asks once", {{"d/a.txt", "old", 0644}, {"b.txt", "old b", 0644}}, {6}, nullptr, 1,
       {"d/", "d/a.txt", "b.txt", "c.txt"}, {{"d/a.txt", "old"}, {"b.txt", "old b"}}, false, true},
      {"Yes to all asks once", {{"d/a.txt", "old", 0644}, {"b.txt", "old b", 0444}}, {3}, nullptr, 1,
       {"d/", "d/a.txt", "b.txt", "c.txt"}, {{"d/a.txt", "new a"}, {"b.txt", "new b"}}, true, false},
      {"Rename without a folder stays in the entry's folder", {{"d/a.txt", "old", 0644}}, {4}, "new.txt", 1,
       {"d/", "d/a.txt", "d/new.txt", "b.txt", "c.txt"}, {{"d/a.txt", "old"}, {"d/new.txt", "new a"}}, false,
       false},
      {"Rename with a folder replaces the path", {{"d/a.txt", "old", 0644}}, {4}, "e\\f\\new.txt", 1,
       {"d/", "d/a.txt", "e/", "e/f/", "e/f/new.txt", "b.txt", "c.txt"}, {{"e/f/new.txt", "new a"}}, false,
       false},
      {"Rename to a name that exists asks again", {{"d/a.txt", "old", 0644}, {"d/x.txt", "old x", 0644}},
       {4, 1}, "x.txt", 2, {"d/", "d/a.txt", "d/x.txt", "b.txt", "c.txt"},
       {{"d/a.txt", "old"}, {"d/x.txt", "new a"}}, false, false},
      {"Rename cancelled shows the question again", {{"d/a.txt", "old", 0644}}, {4, 2}, nullptr, 2,
       {"d/", "d/a.txt", "b.txt", "c.txt"}, {{"d/a.txt", "old"}}, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    HeadlessAnswers answers;
    // Answers are taken in turn: 1 replaces, 2 keeps, 3 replaces all, 4 renames and 6 keeps all,
    // as the labels show. c.txt never exists, so it is never asked about.
    for (int a : c.answers) answers.replace[answers.replaceCount++] = a;
    // With renameTo null, the rename prompt is cancelled and the replace question comes back.
    answers.renameTo = c.renameTo;
    Fresh(answers);
    // d exists before the run so each existing file can be written into it.
    ASSERT_EQ(0, mkdir(Out("d").c_str(), 0755));
    for (const Existing& e : c.existing) {
      ASSERT_TRUE(test::WriteFile(Out(e.name), e.content));
      ASSERT_EQ(0, chmod(Out(e.name).c_str(), mode_t(e.mode)));
    }
    EXPECT_EQ(0, Extract(BuildArchive({}, {File("d/a.txt", "new a"), File("b.txt", "new b"),
                                           File("c.txt", "new c")})));
    EXPECT_EQ(c.asked, front_->replaceAsked);
    EXPECT_EQ(c.tree, Tree());
    for (const auto& [name, content] : c.contents) EXPECT_EQ(content, ReadFile(Out(name))) << name;
    // Yes to all and No to all are recorded in runStatus for the rest of the run.
    EXPECT_EQ(c.overwriteAll, runStatus.overwriteAll);
    EXPECT_EQ(c.skipExisting, runStatus.skipExisting);
    EXPECT_EQ(0, runStatus.errorCount) << Log();
  }
}

TEST_F(ExtractorTest, AllExistingFilesSkippedMeansNothingExtracted) {
  ASSERT_TRUE(test::WriteFile(Out("a.txt"), "old"));
  HeadlessAnswers answers;
  answers.replace[answers.replaceCount++] = 2;
  Answer(answers);
  // Skipping the only entry means nothing was extracted: exit code 1, though the entry is logged.
  EXPECT_EQ(1, Extract(BuildArchive({}, {File("a.txt", "new")})));
  EXPECT_EQ("  Extracting a.txt\n", Log());
  EXPECT_EQ("old", ReadFile(Out("a.txt")));
}

TEST_F(ExtractorTest, CancelInTheReplaceQuestionEndsTheRunWith255) {
  ASSERT_TRUE(test::WriteFile(Out("a.txt"), "old"));
  // No answers are queued, so the replace question is cancelled and the run exits 255 in the
  // child, leaving the old file as it was.
  EXPECT_EXIT(Extract(BuildArchive({}, {File("a.txt", "new")})), testing::ExitedWithCode(255), "");
  EXPECT_EQ("old", ReadFile(Out("a.txt")));
}

TEST_F(ExtractorTest, FolderEntryWhereAFileExists) {
  const struct {
    int answer;
    int code;
    const char* log;
    bool folder;
  } kCases[] = {
      {2, 9, "  Extracting d\nE Cannot create folder d\n", false},
      {1, 0, "  Extracting d\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.answer);
    HeadlessAnswers answers;
    answers.replace[answers.replaceCount++] = c.answer;
    Fresh(answers);
    ASSERT_TRUE(test::WriteFile(Out("d"), "a file"));
    EXPECT_EQ(c.code, Extract(BuildArchive({}, {FolderEntry("d")})));
    EXPECT_EQ(c.log, Log());
    EXPECT_EQ(1, front_->replaceAsked);
    EXPECT_EQ(c.folder, IsDir(Out("d")));
    if (!c.folder) {
      EXPECT_EQ("a file", ReadFile(Out("d")));
    }
  }
  // An existing folder is simply taken, with the entry's attributes and time.
  Fresh();
  ASSERT_EQ(0, mkdir(Out("e").c_str(), 0700));
  // An existing folder takes the entry's mode 0751 over its own 0700, without asking.
  EXPECT_EQ(0, Extract(BuildArchive({}, {Host(FolderEntry("e"), 3, 040751)})));
  EXPECT_EQ(0, front_->replaceAsked);
  EXPECT_EQ(Applied(0751), ModeOf(Out("e")));
}

TEST_F(ExtractorTest, ALinkWhereTheOutputGoesIsReplacedNotFollowed) {
  ASSERT_TRUE(test::WriteFile(dir_.Sys("target.txt"), "outside"));
  ASSERT_EQ(0, symlink(dir_.Sys("target.txt").c_str(), Out("a.txt").c_str()));
  HeadlessAnswers answers;
  answers.replace[answers.replaceCount++] = 1;
  Answer(answers);
  // The replace question is answered 1. The link itself is replaced by a regular file, and
  // target.txt outside the destination keeps "outside".
  EXPECT_EQ(0, Extract(BuildArchive({}, {File("a.txt", "inside")})));
  EXPECT_EQ("outside", ReadFile(dir_.Sys("target.txt")));
  struct stat st;
  ASSERT_EQ(0, lstat(Out("a.txt").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("inside", ReadFile(Out("a.txt")));
}

TEST_F(ExtractorTest, OutputThatIsAPipeEndsTheRunWithAWriteError) {
  ASSERT_EQ(0, mkfifo(Out("pipe").c_str(), 0644));
  HeadlessAnswers answers;
  answers.replace[answers.replaceCount++] = 1;
  Answer(answers);
  // The write to the pipe ends the whole run with exit code 5, in the child, instead of failing
  // one entry.
  EXPECT_EXIT(Extract(BuildArchive({}, {File("pipe", "data")})), testing::ExitedWithCode(5), "");
}

}  // namespace
