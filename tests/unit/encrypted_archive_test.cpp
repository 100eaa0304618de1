// Encrypted archives in-process: entries whose data is encrypted (versions 29
// and 36, salted, solid), archives whose headers are encrypted, a wrong or
// missing password, and the reader's rules for encrypted headers (the salt,
// the padded header, the zero-tail end block). Archives are made with the
// writer and zubpak's cipher, extracted with the headless front end answering
// the password prompt.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "crypto/key_derivation.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/crc32.h"
#include "platform/error.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "ui/log.h"
#include "app/sfx_state.h"
#include "ui/run_status.h"
#include "ui/texts.h"
#include "zubpak/format/encryption.h"
#include "zubpak/format/memory_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Plan {
  const char* password = "secret";
  bool headers = false;      // encrypt every header after the main block
  bool solid = false;
  uint8_t version = 29;      // the entries' minimum version (36: preserveInput)
};

// An archive whose entries' data is encrypted with the plan's password, each
// with its own salt; with `headers`, each header after the main one too.
// `end` is the end block's header as it is to be written (sealed here).
Bytes Encrypted(const Plan& plan, std::vector<MemoryEntry> entries, EndHeaderSpec end = {}) {
  ZubpakCipher cipher;
  CopyText(cipher.password, plan.password, sizeof cipher.password);
  cipher.headers = plan.headers;
  MainHeaderSpec main;
  if (plan.solid) main.flags |= kMainSolid;
  if (plan.headers) {
    main.flags |= kMainHeadersEncrypted | kMainEncryptVersion;
    main.encryptVersion = kHeaderEncryptVersion;
  }
  Bytes out = MarkerBytes();
  Bytes m = BuildMainHeader(main);
  out.insert(out.end(), m.begin(), m.end());
  bool first = true;
  for (auto& e : entries) {
    EntryHeaderSpec& h = e.header;
    if (plan.solid && !first) h.flags |= kEntrySolid;
    first = false;
    Bytes packed;
    if ((h.flags & kEntryDirectoryMask) != kEntryDirectoryMask) {
      h.minVersion = plan.version;
      cipher.BeginEntry(&h);
      cipher.EncryptData(e.packed.data(), e.packed.size(), &packed);
      cipher.FinishData(&packed);
      h.packedSize = packed.size();
    }
    uint8_t salt[8];
    ZubpakCipher::NewSalt(salt);
    Bytes header = cipher.SealHeader(BuildEntryHeader(h), salt);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), packed.begin(), packed.end());
  }
  uint8_t salt[8];
  ZubpakCipher::NewSalt(salt);
  Bytes tail = cipher.SealHeader(BuildEndHeader(end), salt);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

MemoryEntry File(const std::string& name, const std::string& data) { return StoredEntry(name, B(data)); }

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(((i + seed) * 2654435761u) >> 13);
  return s;
}

// Salts come from a fixed sequence, so each archive of a test is the same on
// every run; a failure prints the seed that made it.
constexpr uint64_t kSaltSeed = 0x5A175EED;

class EncryptedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZubpakCipher::SeedSalts(kSaltSeed);
    Fresh(nullptr);
    SetRunHooks(&hooks_);
    ASSERT_EQ(0, mkdir(dir_.Sys("out").c_str(), 0755));
    ASSERT_NE(nullptr, getcwd(savedCwd_, sizeof savedCwd_));
    ASSERT_EQ(0, chdir(dir_.Sys("out").c_str()));
  }
  void TearDown() override {
    if (HasFailure()) printf("salt seed: %#llx\n", (unsigned long long)kSaltSeed);
    ZubpakCipher::SeedSalts(0);
    EXPECT_EQ(0, chdir(savedCwd_));
    SetFrontEnd(nullptr);
    SetRunHooks(nullptr);
    ResetErrors();
    ResetSfxState();
  }
  // A fresh run: nothing typed yet, the prompt answering `password` (null:
  // Cancel), an empty destination.
  void Fresh(const char* password) {
    ResetSfxState();
    runStatus.runState = Running;
    HeadlessAnswers answers;
    answers.password = password;
    front_ = std::make_unique<HeadlessFrontEnd>(answers);
    SetFrontEnd(front_.get());
    ResetErrors();
    for (const auto& name : Tree()) {
      std::string path = dir_.Sys("out/" + name);
      if (name.back() != '/') unlink(path.c_str());
    }
    for (const auto& name : Tree()) rmdir(dir_.Sys("out/" + name).c_str());
  }
  int Extract(const Bytes& archive, const char* optionsPassword = "") {
    EXPECT_TRUE(test::WriteFile(dir_.Sys("a.zub"), std::string(archive.begin(), archive.end())));
    ResetErrors();
    ExtractOptions options;
    options.fileMasks.Add("*");
    options.archiveNames.Add(dir_.Path("a.zub").c_str());
    if (optionsPassword[0] != 0) sfx.password.Set(optionsPassword);
    options.passwords = &sfx.password;
    Extractor x;
    x.Run(options);
    return GetExitCode();
  }
  std::string Log() const { return std::string(front_->log.Data(), size_t(front_->log.Size())); }
  std::string Read(const std::string& rel) const { return test::ReadFile(dir_.Sys("out/" + rel)); }
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    List(dir_.Sys("out"), "", &names);
    return names;
  }
  static void List(const std::string& sys, const std::string& prefix, std::set<std::string>* names) {
    DIR* d = opendir(sys.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      if (test::IsDir(sys + "/" + n)) {
        names->insert(prefix + n + "/");
        List(sys + "/" + n, prefix + n + "/", names);
      } else {
        names->insert(prefix + n);
      }
    }
    closedir(d);
  }

  test::TempDir dir_;
  std::unique_ptr<HeadlessFrontEnd> front_;
  test::LogHooks hooks_;
  char savedCwd_[4096];
};

}  // namespace

TEST_F(EncryptedArchiveTest, RoundTripsAskThePasswordOnce) {
  const std::string big = Pattern(200000, 1);  // several 64 KB reads, not a multiple of 16
  const struct {
    const char* label;
    Plan plan;
  } kCases[] = {
      {"data, version 29", {"secret", false, false, 29}},
      {"data, version 36, long password", {"a password of more than thirty-two units", false, false, 36}},
      {"long password, version 29", {"a password of more than thirty-two units", false, false, 29}},
      {"solid", {"secret", false, true, 29}},
      {"encrypted headers", {"p\xc3\xa4ss", true, false, 29}},
      {"encrypted headers, solid, version 36", {"secret", true, true, 36}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Fresh(c.plan.password);
    Bytes archive = Encrypted(c.plan, {File("d/five.txt", "12345"), File("empty.txt", ""),
                                       File("big.bin", big), File("d/sixteen.txt", "0123456789abcdef"),
                                       FolderEntry("d")});
    EXPECT_EQ(0, Extract(archive)) << Log();
    EXPECT_EQ(1, front_->passwordAsked);
    EXPECT_EQ("  Extracting d\\five.txt\n  Extracting empty.txt\n  Extracting big.bin\n"
              "  Extracting d\\sixteen.txt\n  Extracting d\n",
              Log());
    EXPECT_EQ("12345", Read("d/five.txt"));
    EXPECT_EQ("", Read("empty.txt"));
    EXPECT_TRUE(big == Read("big.bin"));
    EXPECT_EQ("0123456789abcdef", Read("d/sixteen.txt"));
  }
}

TEST_F(EncryptedArchiveTest, PasswordInTheOptionsIsNotAsked) {
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "encrypted headers" : "encrypted data");
    Fresh(nullptr);
    Plan plan;
    plan.headers = headers;
    EXPECT_EQ(0, Extract(Encrypted(plan, {File("a.txt", "alpha")}), "secret")) << Log();
    EXPECT_EQ(0, front_->passwordAsked);
    EXPECT_EQ("alpha", Read("a.txt"));
  }
}

TEST_F(EncryptedArchiveTest, WrongPasswordFailsTheCrcAndLeavesNoFile) {
  Fresh("not the password");
  EXPECT_EQ(3, Extract(Encrypted(Plan{}, {File("a.txt", "alpha"), File("b.txt", Pattern(1000, 2))})));
  EXPECT_EQ(1, front_->passwordAsked);  // asked once, reused for the second entry
  EXPECT_EQ("  Extracting a.txt\nE CRC failed in the encrypted file a.txt (wrong password ?)\n"
            "  Extracting b.txt\nE CRC failed in the encrypted file b.txt (wrong password ?)\n",
            Log());
  EXPECT_TRUE(Tree().empty());
}

TEST_F(EncryptedArchiveTest, WrongPasswordForEncryptedHeadersNamesTheArchive) {
  Fresh("not the password");
  Plan plan;
  plan.headers = true;
  EXPECT_EQ(3, Extract(Encrypted(plan, {File("a.txt", "alpha")})));
  EXPECT_EQ("E CRC failed in the encrypted file " + dir_.Path("a.zub") + " (wrong password ?)\n", Log());
  EXPECT_TRUE(Tree().empty());
}

// Whatever the salts, a block decrypted with the wrong key is noise: the one
// message names the archive, and nothing read from the noise (a name, a
// corrupt header) is reported before or after it.
TEST_F(EncryptedArchiveTest, WrongPasswordIsTheOnlyLineForManySalts) {
  Plan plan;
  plan.headers = true;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("salt seed " + std::to_string(seed));
    ZubpakCipher::SeedSalts(seed);
    Fresh("not the password");
    EXPECT_EQ(3, Extract(Encrypted(plan, {File("a.txt", "alpha"), FolderEntry("d")})));
    EXPECT_EQ("E CRC failed in the encrypted file " + dir_.Path("a.zub") + " (wrong password ?)\n", Log());
    EXPECT_TRUE(Tree().empty());
  }
}

TEST_F(EncryptedArchiveTest, NoPasswordAbandonsTheArchive) {
  Fresh(nullptr);
  EXPECT_EQ(1, Extract(Encrypted(Plan{}, {File("a.txt", "alpha"), File("b.txt", "beta")})));
  EXPECT_EQ("  Extracting a.txt\nE Wrong password for a.txt\n", Log());
  EXPECT_TRUE(Tree().empty());
}

// Without the zero-tail rule an end block whose header CRC fails is a wrong
// password; with flag 0x0004 and seven zero bytes before the read position it
// is accepted.
TEST_F(EncryptedArchiveTest, ZeroTailEndBlockIsAcceptedDespiteItsCrc) {
  const struct {
    const char* label;
    uint16_t flags;
    bool zeroTail;
    int exitCode;
  } kCases[] = {
      {"zero tail allowed and present", kEndZeroTail, true, 0},
      {"zero tail present but not allowed", 0, true, 3},
      {"zero tail allowed but absent", kEndZeroTail, false, 3},
  };
  Plan plan;
  plan.headers = true;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Fresh("secret");
    EndHeaderSpec end;
    end.flags = c.flags;
    end.trailing = Bytes(25, 0xEE);  // a 32-byte header: two units, the second free
    end.breakCrc = true;
    Bytes archive = Encrypted(plan, {File("a.txt", "alpha")}, end);
    if (c.zeroTail) memset(archive.data() + archive.size() - 7, 0, 7);  // only the second unit changes
    EXPECT_EQ(c.exitCode, Extract(archive)) << Log();
    EXPECT_EQ("alpha", Read("a.txt"));
  }
}

TEST_F(EncryptedArchiveTest, EncryptedHeaderIsSaltThenWholeUnits) {
  Plan plan;
  plan.headers = true;
  Bytes archive = Encrypted(plan, {File("a.txt", "alpha"), File("name-of-another-length.txt", "")});
  std::string path = dir_.Sys("h.zub");
  ASSERT_TRUE(test::WriteFile(path, std::string(archive.begin(), archive.end())));
  PasswordHolder password;
  password.Set("secret");
  ArchiveReader r(&password);
  ASSERT_TRUE(r.OpenArchive(dir_.Path("h.zub").c_str(), nullptr));
  int64_t position = 7 + 14;  // marker, main block with its version byte
  for (const char* name : {"a.txt", "name-of-another-length.txt"}) {
    ASSERT_EQ(position, r.file.Tell());
    ASSERT_EQ(BlockRead::Ok, r.ReadBlock());
    EXPECT_STREQ(name, r.entry.name);
    EXPECT_EQ(position, r.blockStart);
    int64_t padded = (r.entry.headerSize + 15) / 16 * 16;
    EXPECT_EQ(position + 8 + padded + r.entry.packedSize, r.nextBlock);
    EXPECT_EQ(r.entry.headerCrc, r.lastHeaderCrc);
    r.SeekNextBlock();
    position = r.nextBlock;
  }
  EXPECT_EQ(BlockRead::Ok, r.ReadBlock());
  EXPECT_EQ(kEndKind, r.currentKind);
  EXPECT_EQ(int64_t(archive.size()), r.nextBlock);
  EXPECT_FALSE(r.brokenHeader);
}

TEST_F(EncryptedArchiveTest, HeaderKeyFollowsTheEncryptionVersion) {
  // The same archive read with the version byte changed: 36 keys the headers
  // with preserveInput, below 36 without. A password longer than 32 units makes
  // the two keys differ, so only the version the writer used reads.
  Plan plan;
  plan.password = "a password of more than thirty-two units";
  plan.headers = true;
  Bytes archive = Encrypted(plan, {File("a.txt", "alpha")});
  const size_t versionAt = 7 + 13;
  ASSERT_EQ(kHeaderEncryptVersion, archive[versionAt]);
  for (uint8_t version : {uint8_t(36), uint8_t(29)}) {
    SCOPED_TRACE(int(version));
    Fresh(plan.password);
    Bytes copy = archive;
    copy[versionAt] = version;
    std::vector<uint8_t> main(copy.begin() + 7, copy.begin() + 7 + 14);
    StoreHeaderCrc(&main, main.size());
    std::copy(main.begin(), main.end(), copy.begin() + 7);
    EXPECT_EQ(version >= 36 ? 0 : 3, Extract(copy)) << Log();
  }
}

TEST_F(EncryptedArchiveTest, KeysDerivedOncePerSaltAndWipedWhenTheRunEnds) {
  // Each entry has its own salt: one derivation each. A second run derives them
  // again: the first run left nothing in the cache.
  Bytes archive = Encrypted(Plan{}, {File("a.txt", "alpha"), File("b.txt", "beta")});
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 0) WipeKeyCache();  // the writer's own derivations
    Fresh("secret");
    uint32_t before = keyDerivationCount;
    EXPECT_EQ(0, Extract(archive));
    EXPECT_EQ(before + 2, keyDerivationCount);
  }
}
