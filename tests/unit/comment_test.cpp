// The archive comment in every form it is stored in, and the service-data reader
// behind it: what reaches the installer script, what is refused and which exit
// code damage records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "extract/service_restore.h"
#include "platform/error.h"
#include "test_util.h"
#include "ui/headless_front_end.h"
#include "ui/run_status.h"
#include "zubpak/format/comment_writer.h"
#include "zubpak/format/encryption.h"
#include "zubpak/format/memory_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The string's bytes without a terminator.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A script long and repetitive enough to be packed.
std::string LongScript() {
  // Two hundred numbered, near-identical lines make the script long and repetitive enough to pack;
  // the check before the cases in the first test confirms it was.
  std::string s = "Title=Demo\r\nPath=%ProgramFiles%\\Demo\r\nText\r\n{\r\n";
  for (int i = 0; i < 200; ++i) s += "Line " + std::to_string(i) + " of the installer's text.\r\n";
  return s + "}\r\nSetup=setup.run\r\n";
}

// Members are built in declaration order, so front_ and hooks_ exist before run_ takes their
// addresses, and run_ is destroyed first.
class CommentTest : public ::testing::Test {
 protected:
  // The comment of an archive of the given blocks followed by one file; the
  // result of FetchComment in *found.
  std::string Fetch(const MainHeaderSpec& main, const std::vector<MemoryEntry>& blocks, bool* found,
                    const char* password = "") {
    // a.txt is appended after the blocks so the caller can check that the block walk still reaches
    // it.
    std::vector<MemoryEntry> all = blocks;
    all.push_back(StoredEntry("a.txt", Text("hello")));
    Bytes archive = BuildArchive(main, all);
    EXPECT_TRUE(test::WriteFile(dir_.Sys("a.zub"), std::string(archive.begin(), archive.end())));
    PasswordHolder holder;
    holder.Set(password);
    ArchiveReader r(&holder);
    EXPECT_TRUE(r.OpenArchive(dir_.Path("a.zub").c_str(), nullptr));
    // The position before FetchComment must equal the one after, so reading the comment moves
    // nothing for the walk that follows.
    int64_t before = r.file.Tell();
    GrowArray<uint8_t> text;
    *found = FetchComment(r, &text);
    EXPECT_EQ(before, r.file.Tell());
    // The walk goes on undisturbed: the file after the comment is the next entry.
    while (r.ReadBlock() == BlockRead::Ok && r.currentKind != kEntryKind) r.SeekNextBlock();
    EXPECT_STREQ("a.txt", r.entry.name);
    return std::string(reinterpret_cast<const char*>(text.Data()), size_t(text.Size()));
  }
  // Level 0 gives the stored form and higher levels give packed data, as the first test's cases
  // show; building the block must succeed.
  static MemoryEntry Comment(const std::string& text, bool utf16 = false, int level = 0) {
    MemoryEntry block;
    CommentForm form;
    form.utf16 = utf16;
    form.level = level;
    EXPECT_TRUE(BuildCommentBlock(Text(text), form, &block));
    return block;
  }

  test::TempDir dir_;
  HeadlessFrontEnd front_{HeadlessAnswers{}};
  test::LogHooks hooks_;
  test::RunScope run_{&front_, &hooks_};
};

TEST_F(CommentTest, EveryFormReachesTheTextByteForByte) {
  const std::string script = LongScript();
  struct Case {
    const char* what;
    MemoryEntry block;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"stored, 10 bytes", Comment("0123456789"), "0123456789"},
      {"stored with CR, LF and UTF-8", Comment("Title=Caf\xC3\xA9\r\nText=x\n"), "Title=Caf\xC3\xA9\r\nText=x\n"},
      {"packed", Comment(script, false, 3), script},
      {"UTF-16", Comment("Title=Caf\xC3\xA9 \xE2\x82\xAC", true), "Title=Caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-16 packed", Comment(script, true, 5), script},
      {"raw UTF-16 bytes 48 00 69 00", StoredServiceBlock("CMT", {0x48, 0x00, 0x69, 0x00}, 0x01), "Hi"},
      {"UTF-16 cut at its first NUL", StoredServiceBlock("CMT", {0x48, 0, 0, 0, 0x69, 0}, 0x01), "H"},
  };
  EXPECT_NE(0x30, cases[2].block.header.method) << "the long script must be packed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Errors are reset per case, so the exit code reflects this block alone.
    ResetErrors();
    bool found;
    EXPECT_EQ(c.expected, Fetch({}, {c.block}, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(Success, GetExitCode());
  }
}

// No block, an empty CMT block and an old-style comment in the main header all give no text,
// report not found, and record no error.
TEST_F(CommentTest, NoCommentEmptyCommentAndOldStyleCommentGiveNoText) {
  bool found = true;
  EXPECT_EQ("", Fetch({}, {}, &found));
  EXPECT_FALSE(found);

  EXPECT_EQ("", Fetch({}, {StoredServiceBlock("CMT", {})}, &found));
  EXPECT_FALSE(found);

  MainHeaderSpec old;
  old.flags = kMainOldComment;
  Bytes inner = BuildRawBlock(kOldCommentKind, 0, Text("\x05\x00\x00\x00\x00\x00hello"));
  old.trailing = inner;
  EXPECT_EQ("", Fetch(old, {}, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(Success, GetExitCode());
}

// Flipping one bit of the stored CRC, or one bit in the middle of the packed bytes, gives no text
// and sets the exit code to CrcError.
TEST_F(CommentTest, DamagedCommentGivesNoScriptAndRecordsACrcError) {
  struct Case {
    const char* what;
    MemoryEntry block;
  };
  MemoryEntry badData = Comment("Title=x");
  badData.header.dataCrc ^= 1;
  MemoryEntry badPacked = Comment(LongScript(), false, 3);
  badPacked.packed[badPacked.packed.size() / 2] ^= 0x10;
  std::vector<Case> cases = {{"data CRC", badData}, {"packed data", badPacked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetErrors();
    bool found = true;
    EXPECT_EQ("", Fetch({}, {c.block}, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(CrcError, GetExitCode());
  }
}

// A block with an unknown method or a higher minimum version is passed over quietly: no text, not
// found, and the exit code stays Success.
TEST_F(CommentTest, UnknownMethodOrVersionIsNotReadAndRecordsNothing) {
  MemoryEntry method = Comment("Title=x");
  method.header.method = 0x36;
  MemoryEntry version = Comment("Title=x");
  version.header.minVersion = 37;
  for (const MemoryEntry& block : {method, version}) {
    ResetErrors();
    bool found = true;
    EXPECT_EQ("", Fetch({}, {block}, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(Success, GetExitCode());
  }
}

// Salts are seeded so the same archive is built on every run. Without a password the comment is
// not read and the front end is never asked; with "pw" the full text comes back.
TEST_F(CommentTest, EncryptedCommentIsReadOnlyWithAKnownPasswordAndNobodyIsAsked) {
  MemoryEntry block = Comment("Title=secret installer");
  block.header.minVersion = 29;
  ZubpakCipher cipher;
  CopyText(cipher.password, "pw", sizeof cipher.password);
  SCOPED_TRACE("salt seed 0xC0117E47");  // the same archive on every run
  ZubpakCipher::SeedSalts(0xC0117E47);
  cipher.BeginEntry(&block.header);
  ZubpakCipher::SeedSalts(0);
  Bytes sealed;
  cipher.EncryptData(block.packed.data(), block.packed.size(), &sealed);
  cipher.FinishData(&sealed);
  block.packed = sealed;
  // packedSize must follow the sealed bytes, whose length can differ from the plain packed data.
  block.header.packedSize = sealed.size();

  bool found = true;
  EXPECT_EQ("", Fetch({}, {block}, &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(0, front_.passwordAsked);
  EXPECT_EQ(Success, GetExitCode());

  EXPECT_EQ("Title=secret installer", Fetch({}, {block}, &found, "pw"));
  EXPECT_TRUE(found);
}

// An unpacked size one above kServiceDataMax is refused before any buffer is made, so no text is
// returned.
TEST_F(CommentTest, ServiceDataLargerThanTheLimitIsNotAllocated) {
  MemoryEntry block = Comment("Title=x");
  block.header.unpackedSize = uint64_t(kServiceDataMax) + 1;
  bool found = true;
  EXPECT_EQ("", Fetch({}, {block}, &found));
  EXPECT_FALSE(found);
}

TEST_F(CommentTest, SecurityAndStreamBlocksAfterAFileLeaveTheExtractionAlone) {
  // On this system the blocks are skipped; the files around them come out whole
  // and a stream part that names another file creates nothing.
  MemoryEntry acl = StoredServiceBlock("ACL", Bytes{0x01, 0x00, 0x04, 0x80, 0x14, 0x00, 0x00, 0x00});
  MemoryEntry stream = StoredServiceBlock("STM", Text("stream content"));
  const char16_t part[] = u":..\\..\\evil";
  // sizeof includes the two-byte terminator; dropping it leaves exactly the name's UTF-16 units.
  stream.header.serviceData.assign(reinterpret_cast<const uint8_t*>(part),
                                   reinterpret_cast<const uint8_t*>(part) + sizeof part - 2);
  Bytes archive = BuildArchive({}, {StoredEntry("a.txt", Text("alpha")), acl, stream, StoredEntry("b.txt", Text("beta"))});
  ASSERT_TRUE(test::WriteFile(dir_.Sys("s.zub"), std::string(archive.begin(), archive.end())));
  ASSERT_EQ(0, mkdir(dir_.Sys("out").c_str(), 0755));
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  // Extraction writes relative to the working directory, so it runs inside out and the old
  // directory is restored afterwards.
  ASSERT_EQ(0, chdir(dir_.Sys("out").c_str()));
  ExtractOptions options;
  options.command = 'X';
  options.fileMasks.Add("*");
  options.archiveNames.Add(dir_.Path("s.zub").c_str());
  options.restoreSecurity = true;
  {
    Extractor x;
    x.Run(options);
  }
  ASSERT_EQ(0, chdir(saved));
  EXPECT_EQ(Success, GetExitCode());
  EXPECT_EQ("alpha", test::ReadFile(dir_.Sys("out/a.txt")));
  EXPECT_EQ("beta", test::ReadFile(dir_.Sys("out/b.txt")));
  EXPECT_FALSE(test::Exists(dir_.Sys("evil")));
  EXPECT_FALSE(test::Exists(dir_.Sys("out/a.txt:..")));
}

// As the cases show, a part is accepted only if it starts with ':', has a name after it, and
// contains no path separator. The length is given in UTF-16 units, so no terminator is needed.
TEST(StreamPartTest, OnlyAStreamOfTheSameFileIsAccepted) {
  struct Case {
    std::u16string part;
    bool accepted;
  };
  const Case cases[] = {
      {u":s", true},
      {u":Zone.Identifier:$DATA", true},
      {u"s", false},
      {u":", false},
      {u":..\\..\\evil", false},
      {u"\\..\\evil.exe", false},
      {u":a/b", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.accepted, IsStreamPart(reinterpret_cast<const char16*>(c.part.c_str()), int(c.part.size())));
}

}  // namespace
