// Installers whose archive is damaged or hostile, run with -s as a user would:
// each fault gives its message and exit code, good entries still come out,
// broken ones leave nothing behind, and no entry name reaches outside the
// destination. Archives are built here, with the format writer or by cutting and
// flipping bytes of an installer zubpak has just made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "integration/process.h"
#include "unit/test_util.h"
#include "zubpak/format/memory_archive.h"
#include "zubpak/format/name_encoding.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct FileExpectation {
  const char* name;
  const char* content;
};

// What a run must leave in the destination (exactly these files) and print.
struct Expectation {
  int exitCode;
  std::vector<std::string> messages;    // each somewhere in stdout or stderr
  std::vector<FileExpectation> files;   // the whole content of the destination
};

void CheckRun(const test::RunResult& r, const test::Tree& dest, const Expectation& e) {
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_EQ(e.exitCode, r.exitCode) << test::Describe(r);
  for (const auto& m : e.messages) EXPECT_NE(std::string::npos, r.Both().find(m)) << m << "\n" << test::Describe(r);
  test::Tree expected;
  for (const auto& f : e.files) expected[f.name] = {'f', 0, 0, 0, f.content};
  test::Tree actual = dest;
  actual.erase("");
  for (auto& [path, node] : actual) node.mode = 0, node.mtimeSec = node.mtimeNsec = 0;
  EXPECT_EQ("", test::Diff(expected, actual));
}

// Writes `archive` after the module as root/setup.run, runs it with -s in the
// empty folder root/dest, and returns how it ended.
test::RunResult RunInstaller(const test::TempDir& root, const std::vector<uint8_t>& archive) {
  EXPECT_TRUE(test::WriteInstaller(root.Sys("setup.run"), archive));
  mkdir(root.Sys("dest").c_str(), 0755);
  return test::Run({root.Sys("setup.run"), "-s"}, root.Sys("dest"));
}

size_t Find(const std::vector<uint8_t>& haystack, const std::string& needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return it == haystack.end() ? std::string::npos : size_t(it - haystack.begin());
}

}  // namespace

TEST(DamagedArchive, HeaderAndDataFaultsGiveTheirMessageAndCode) {
  using Build = std::function<std::vector<MemoryEntry>()>;
  const struct {
    const char* label;
    bool breakMainCrc;
    Build entries;
    Expectation expect;
  } kCases[] = {
      // The module reads on past a damaged main header and says so.
      {"main header CRC", true, [] { return std::vector{StoredEntry("a.txt", Bytes("alpha"))}; },
       {0, {"The archive header is corrupt"}, {{"a.txt", "alpha"}}}},
      {"entry header CRC: still extracted", false,
       [] {
         auto e = StoredEntry("a.txt", Bytes("alpha"));
         e.header.breakCrc = true;
         return std::vector{e, StoredEntry("b.txt", Bytes("beta"))};
       },
       {1, {"The file \"a.txt\" header is corrupt"}, {{"a.txt", "alpha"}, {"b.txt", "beta"}}}},
      {"header size below 7 stops the walk", false,
       [] {
         auto bad = StoredEntry("b.txt", Bytes("beta"));
         bad.header.overrideHeaderSize = 3;
         return std::vector{StoredEntry("a.txt", Bytes("alpha")), bad, StoredEntry("c.txt", Bytes("gamma"))};
       },
       {3, {"The file \"???\" header is corrupt"}, {{"a.txt", "alpha"}}}},
      {"data CRC mismatch leaves no file", false,
       [] {
         auto bad = StoredEntry("b.txt", Bytes("beta"));
         bad.header.dataCrc ^= 1;
         return std::vector{StoredEntry("a.txt", Bytes("alpha")), bad, StoredEntry("c.txt", Bytes("gamma"))};
       },
       {3, {"CRC failed in b.txt"}, {{"a.txt", "alpha"}, {"c.txt", "gamma"}}}},
      {"no entries at all", false, [] { return std::vector<MemoryEntry>{}; }, {1, {}, {}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    MainHeaderSpec main;
    main.breakCrc = c.breakMainCrc;
    test::TempDir root;
    test::RunResult r = RunInstaller(root, BuildArchive(main, c.entries()));
    CheckRun(r, test::Scan(root.Sys("dest")), c.expect);
  }
}

// A packed size so large that the next block's offset wraps below the block
// itself: the walk must stop there with the corrupt-header report.
TEST(DamagedArchive, PackedSizeThatWrapsTheNextOffsetIsACorruptHeader) {
  auto bad = StoredEntry("b.txt", Bytes("beta"));
  bad.header.packedSize = 0xFFFFFFFFFFFF0000ull;  // minus 64 KiB: the installer's module lies before it
  test::TempDir root;
  test::RunResult r = RunInstaller(root, BuildArchive({}, {StoredEntry("a.txt", Bytes("alpha")), bad}));
  CheckRun(r, test::Scan(root.Sys("dest")), {3, {"The file \"???\" header is corrupt"}, {{"a.txt", "alpha"}}});
}

TEST(DamagedArchive, EntriesTheModuleCannotDecodeAreReportedAndSkipped) {
  const struct {
    uint8_t version, method;
    bool extracted;
  } kCases[] = {
      {20, 0x33, false},  // a packed method of an older decoder generation
      {26, 0x35, false},
      {20, 0x30, true},   // stored data needs no decoder, whatever the version
      {36, 0x30, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " method " << int(c.method));
    auto m = StoredEntry("m.bin", Bytes("payload"));
    m.header.minVersion = c.version;
    m.header.method = c.method;
    test::TempDir root;
    test::RunResult r = RunInstaller(root, BuildArchive({}, {m, StoredEntry("z.txt", Bytes("last"))}));
    if (c.extracted)
      CheckRun(r, test::Scan(root.Sys("dest")), {0, {}, {{"m.bin", "payload"}, {"z.txt", "last"}}});
    else
      CheckRun(r, test::Scan(root.Sys("dest")), {1, {"Unknown method in m.bin"}, {{"z.txt", "last"}}});
  }
}

// Valid archives laid out in ways zubpak does not write, as other archivers may:
// each extracts to the expected files with the expected modes.
TEST(DamagedArchive, OtherValidLayoutsExtract) {
  using Build = std::function<std::vector<uint8_t>()>;
  const int mask = geteuid() == 0 ? 0 : [] { mode_t m = umask(0); umask(m); return int(m); }();
  const struct {
    const char* label;
    Build archive;
    std::vector<std::pair<std::string, int>> modes;  // path and mode ('d' folders end with "/")
  } kCases[] = {
      {"64-bit size fields for small sizes",
       [] {
         auto e = StoredEntry("a.txt", Bytes("alpha"));
         e.header.force64 = true;
         return BuildArchive({}, {e});
       },
       {{"a.txt", 0644}}},
      {"unknown block kind with extra data is stepped over",
       [] {
         std::vector<uint8_t> a = BuildArchive({}, {StoredEntry("a.txt", Bytes("alpha"))}, false);
         std::vector<uint8_t> raw = BuildRawBlock(0x77, 0, {}, 1000);
         a.insert(a.end(), raw.begin(), raw.end());
         a.insert(a.end(), 1000, 0x74);  // bytes that would read as headers if not skipped
         auto b = StoredEntry("b.txt", Bytes("beta"));
         std::vector<uint8_t> bh = BuildEntryHeader(b.header);
         a.insert(a.end(), bh.begin(), bh.end());
         a.insert(a.end(), b.packed.begin(), b.packed.end());
         std::vector<uint8_t> end = BuildEndHeader({});
         a.insert(a.end(), end.begin(), end.end());
         return a;
       },
       {{"a.txt", 0644}, {"b.txt", 0644}}},
      {"DOS attributes: read-only file, old-style folder",
       [] {
         auto ro = StoredEntry("ro.txt", Bytes("read only"));
         ro.header.hostSystem = 0;
         ro.header.attributes = 0x21;
         auto folder = StoredEntry("old", {});
         folder.header.hostSystem = 0;
         folder.header.minVersion = 15;
         folder.header.attributes = 0x10;
         return BuildArchive({}, {ro, folder});
       },
       {{"old/", 0755}, {"ro.txt", 0444}}},
      {"UTF-8 name field",
       [] {
         auto e = StoredEntry("x", Bytes("utf8"));
         e.header.nameField = BuildNameField(NameForm::Utf8, "", u"Ünï 😀.txt");
         e.header.unicodeName = true;
         return BuildArchive({}, {e});
       },
       {{"Ünï 😀.txt", 0644}}},
      {"file versions are never extracted",
       [] {
         auto v = StoredEntry("a.txt;2", Bytes("old version"));
         v.header.flags |= kEntryVersion;
         return BuildArchive({}, {StoredEntry("a.txt", Bytes("alpha")), v});
       },
       {{"a.txt", 0644}}},
      {"entries after an AV block are not extracted",
       [] {
         return BuildArchive({}, {StoredEntry("a.txt", Bytes("alpha")), StoredServiceBlock("AV", Bytes("sig")),
                                  StoredEntry("b.txt", Bytes("beta"))});
       },
       {{"a.txt", 0644}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    test::TempDir root;
    test::RunResult r = RunInstaller(root, c.archive());
    ASSERT_TRUE(r.Exited()) << test::Describe(r);
    EXPECT_EQ(0, r.exitCode) << test::Describe(r);
    test::Tree dest = test::Scan(root.Sys("dest"), false);
    dest.erase("");
    std::string want, got;
    for (const auto& [path, mode] : c.modes) {
      char line[32];
      snprintf(line, sizeof line, " %04o\n", mode & ~mask);
      want += path + line;
    }
    for (const auto& [path, node] : dest) {
      char line[32];
      snprintf(line, sizeof line, " %04o\n", node.mode);
      got += path + (node.kind == 'd' ? "/" : "") + line;
    }
    EXPECT_EQ(want, got);
  }
}

// Installers made by zubpak, then cut short or with one byte flipped.
TEST(DamagedArchive, TruncatedOrFlippedInstallers) {
  test::TempDir root;
  const std::string big(100000, 'b');
  ASSERT_EQ(0, mkdir(root.Sys("src").c_str(), 0755));
  ASSERT_TRUE(test::WriteFile(root.Sys("src/a.txt"), "alpha"));
  ASSERT_TRUE(test::WriteFile(root.Sys("src/b.bin"), "B-START" + big));
  test::RunResult made = test::Run(
      {test::BinPath("zubpak"), "create", "--method", "store", "--sfx", test::BinPath("zubsfx"), root.Sys("good.run"),
       "a.txt", "b.bin"},
      root.Sys("src"));
  ASSERT_EQ(0, made.exitCode) << test::Describe(made);
  const std::vector<uint8_t> good = test::ReadBytes(root.Sys("good.run"));
  const size_t moduleSize = test::ReadBytes(test::BinPath("zubsfx")).size();
  const size_t bData = Find(good, "B-START");
  const size_t bName = Find(good, "b.bin");
  ASSERT_NE(std::string::npos, bData);
  ASSERT_LT(bName, bData);

  const struct {
    const char* label;
    size_t cutAt;  // the installer keeps this many bytes; 0: all of them
    size_t flipAt;  // this byte is inverted; 0: none
    Expectation expect;
  } kCases[] = {
      {"cut inside the data", bData + 5000, 0, {3, {"CRC failed in b.bin"}, {{"a.txt", "alpha"}}}},
      {"one data byte flipped", 0, bData + 5000, {3, {"CRC failed in b.bin"}, {{"a.txt", "alpha"}}}},
      // Cut in the middle of the second entry's name: that header is unreadable.
      {"cut inside an entry header", bName + 2, 0, {3, {}, {{"a.txt", "alpha"}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes = good;
    if (c.cutAt != 0) bytes.resize(c.cutAt);
    if (c.flipAt != 0) bytes[c.flipAt] ^= 0xFF;
    test::TempDir run;
    ASSERT_TRUE(test::WriteBytes(run.Sys("setup.run"), bytes, 0755));
    ASSERT_EQ(0, mkdir(run.Sys("dest").c_str(), 0755));
    test::RunResult r = test::Run({run.Sys("setup.run"), "-s"}, run.Sys("dest"));
    CheckRun(r, test::Scan(run.Sys("dest")), c.expect);
  }

  // Cut inside the main header: nothing is extracted and the run fails.
  test::TempDir run;
  std::vector<uint8_t> bytes(good.begin(), good.begin() + long(moduleSize) + 10);
  ASSERT_TRUE(test::WriteBytes(run.Sys("setup.run"), bytes, 0755));
  ASSERT_EQ(0, mkdir(run.Sys("dest").c_str(), 0755));
  test::RunResult r = test::Run({run.Sys("setup.run"), "-s"}, run.Sys("dest"));
  ASSERT_TRUE(r.Exited()) << test::Describe(r);
  EXPECT_NE(0, r.exitCode) << test::Describe(r);
  EXPECT_EQ(1u, test::Scan(run.Sys("dest")).size()) << test::Paths(test::Scan(run.Sys("dest")));
}

TEST(DamagedArchive, AModuleWithoutArchiveSaysSo) {
  test::TempDir root;
  for (const char* tail : {"", "this is not an archive, just text after the module\n"}) {
    SCOPED_TRACE(tail);
    test::RunResult r = RunInstaller(root, Bytes(tail));
    CheckRun(r, test::Scan(root.Sys("dest")), {1, {"The archive is either in unknown format or damaged"}, {}});
  }
}

// Hostile names: whatever the name says, the file lands inside the destination
// and nothing outside it changes. The destination sits two folders below the
// temporary root, so a climb of one or two levels would show in the root.
TEST(DamagedArchive, EntryNamesNeverLeaveTheDestination) {
  using Make = std::function<MemoryEntry(const std::string& root)>;
  const struct {
    const char* label;
    Make entry;
    const char* landsAt;  // relative to the destination, "<root>" standing for the root without its
                          // leading slash; nullptr: nowhere in particular
  } kCases[] = {
      {"../x", [](auto&) { return StoredEntry("../x", Bytes("1")); }, "x"},
      {"..\\..\\x", [](auto&) { return StoredEntry("..\\..\\x", Bytes("2")); }, "x"},
      {"/etc/x", [](auto&) { return StoredEntry("/etc/x", Bytes("3")); }, "etc/x"},
      {"absolute into the root", [](auto& root) { return StoredEntry(root + "/escaped.txt", Bytes("4")); },
       "<root>/escaped.txt"},
      {"C:\\x", [](auto&) { return StoredEntry("C:\\x", Bytes("5")); }, "x"},
      {"\\\\server\\share\\x", [](auto&) { return StoredEntry("\\\\server\\share\\x", Bytes("6")); }, "x"},
      {"a/../../b", [](auto&) { return StoredEntry("a/../../b", Bytes("7")); }, "b"},
      {"lone .. file", [](auto&) { return StoredEntry("..", Bytes("8")); }, nullptr},
      {"Unicode ../../", [](auto&) { return StoredEntry("../../Ünï.txt", Bytes("9")); }, "Ünï.txt"},
      // The UTF-16 name is the one the file is made under; it must be cleaned as well.
      {"UTF-16 name climbs, narrow name does not",
       [](auto&) {
         auto e = StoredEntry("safe.txt", Bytes("10"));
         e.header.nameField = BuildNameField(NameForm::Compact, "safe.txt", u"..\\..\\evil.txt");
         e.header.unicodeName = true;
         return e;
       },
       "evil.txt"},
      // A folder entry named exactly ".." with mode 0700 and an old time would
      // change the mode and time of the destination's parent.
      {"UTF-16 folder ..",
       [](auto&) {
         auto e = FolderEntry("..");
         e.header.nameField = BuildNameField(NameForm::Compact, "..", u"..");
         e.header.unicodeName = true;
         e.header.attributes = 0x41C0;
         e.header.dosTime = 0x21210000;
         return e;
       },
       nullptr},
      {"narrow folder ..",
       [](auto&) {
         auto e = FolderEntry("..");
         e.header.attributes = 0x41C0;
         e.header.dosTime = 0x21210000;
         return e;
       },
       nullptr},
  };
  for (bool byModule : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(byModule ? "installer: " : "zubpak extract: ") + c.label);
      test::TempDir root;
      const std::string dest = root.Sys("a/b/dest");
      for (const char* folder : {"a", "a/b", "a/b/dest"}) ASSERT_EQ(0, mkdir(root.Sys(folder).c_str(), 0755));
      MemoryEntry entry = c.entry(root.Sys());
      ASSERT_TRUE(test::WriteInstaller(root.Sys("setup.run"), BuildArchive({}, {entry})));
      test::Tree before = test::Scan(root.Sys());
      test::RunResult r = byModule ? test::Run({root.Sys("setup.run"), "-s"}, dest)
                                   : test::Run({test::BinPath("zubpak"), "extract", root.Sys("setup.run"),
                                                "-C", dest},
                                               root.Sys());
      ASSERT_TRUE(r.Exited()) << test::Describe(r);
      test::Tree after = test::Scan(root.Sys());
      for (test::Tree* t : {&before, &after})
        for (auto it = t->begin(); it != t->end();)
          it = it->first.rfind("a/b/dest", 0) == 0 ? t->erase(it) : std::next(it);
      EXPECT_EQ("", test::Diff(before, after)) << test::Describe(r);
      if (c.landsAt != nullptr) {
        std::string at = c.landsAt;
        if (at.rfind("<root>", 0) == 0) at = root.Sys().substr(1) + at.substr(6);
        EXPECT_EQ(0, r.exitCode) << test::Describe(r);
        EXPECT_EQ(std::string(entry.packed.begin(), entry.packed.end()), test::ReadFile(dest + "/" + at));
      }
    }
  }
}
