// Filter records in LZ streams: streams built with LzStreamWriter and records
// from FilterRecordWriter (or built field by field), decoded by the LZ decoder;
// then zubpak's compressor with the x86 and delta filters.
#include <array>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "unit/lz_test_stream.h"
#include "zubpak/encode/bit_writer.h"
#include "zubpak/encode/filter_choice.h"
#include "zubpak/encode/filter_planner.h"
#include "zubpak/encode/filter_records.h"
#include "zubpak/encode/filter_transforms.h"
#include "zubpak/encode/lz_compressor.h"
#include "zubpak/encode/lz_stream_writer.h"
#include "zubpak/encode/ppmd_block_encoder.h"
#include "zubpak/encode/vm_assembler.h"

namespace {

using Bytes = std::vector<uint8_t>;
using A = VmAssembler;
using test::DecodeEntry;

LzStreamWriter FlatWriter() {
  LzStreamWriter w;
  uint8_t lengths[kTableLengths];
  FlatTableLengths(lengths);
  w.Tables(lengths);
  return w;
}

void Literals(LzStreamWriter& w, const Bytes& bytes) {
  for (uint8_t b : bytes) w.Literal(b);
}
void Literals(LzStreamWriter& w, const std::string& text) { Literals(w, Bytes(text.begin(), text.end())); }

Bytes Finish(LzStreamWriter& w) {
  w.EndEntry(false);
  EXPECT_TRUE(w.ok());
  return w.Bytes();
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Xored(Bytes b, uint8_t key) {
  for (auto& c : b) c ^= key;
  return b;
}

// A program that XORs its block with key, in place.
Bytes XorProgram(uint8_t key) {
  A a;
  int loop = a.NewLabel(), done = a.NewLabel();
  a.Emit(OpMove, A::Reg(0), A::Imm(0));
  a.Bind(loop);
  a.Emit(OpCompare, A::Reg(0), A::Reg(4));
  a.Emit(OpJumpNotCarry, A::Label(done));
  a.Emit(OpXor, A::Mem(0), A::Imm(key), true);
  a.Emit(OpIncrement, A::Reg(0));
  a.Emit(OpJump, A::Label(loop));
  a.Bind(done);
  return a.Program();
}

FilterBlockSpec Spec(const Bytes& program, uint32_t length) {
  FilterBlockSpec s;
  s.program = program;
  s.length = length;
  return s;
}

// A record with these flags around fields written by the caller; the length
// bits of the flags are set here.
Bytes RawRecord(uint8_t flags, const BitWriter& fields) {
  Bytes body = fields.Bytes();
  Bytes r;
  if (body.size() <= 6) {
    r.push_back(uint8_t(flags | (body.size() - 1)));
  } else {
    r.push_back(uint8_t(flags | 7));
    r.push_back(uint8_t(body.size() >> 8));
    r.push_back(uint8_t(body.size()));
  }
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// Fields of a record that announces a new program: number, start, length,
// program size and bytes.
BitWriter NewProgramFields(uint32_t number, uint32_t start, uint32_t length, const Bytes& program) {
  BitWriter f;
  PutNumber(&f, number);
  PutNumber(&f, start);
  PutNumber(&f, length);
  PutNumber(&f, uint32_t(program.size()));
  for (uint8_t b : program) f.Put(b, 8);
  return f;
}

Bytes CodeLike(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b;
  while (b.size() < n) {
    if (gen() % 4 == 0) {
      b.push_back(0xE8);
      uint32_t target = gen() % 5000;
      for (int k = 0; k < 4; ++k) b.push_back(uint8_t(target >> (8 * k)));
    } else {
      b.push_back(uint8_t(gen() % 32));
    }
  }
  b.resize(n);
  return b;
}

TEST(FilterLz, X86FilterOverAStretchOfTheEntry) {
  const Bytes head = B("header text "), code = CodeLike(3000, 1), tail = B(" trailer");
  Bytes coded = code;
  ASSERT_TRUE(X86Forward(coded.data(), coded.size(), uint32_t(head.size()), false));
  ASSERT_NE(code, coded);
  FilterRecordWriter records;
  LzStreamWriter w = FlatWriter();
  Literals(w, head);
  w.FilterRecord(records.Record(Spec(StandardProgramBytes(X86Call), uint32_t(code.size())), 0));
  Literals(w, coded);
  Literals(w, tail);
  Bytes want = head;
  want.insert(want.end(), code.begin(), code.end());
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(want, DecodeEntry(Finish(w), int64_t(want.size())));
}

// Two filters over the same block, the second as long as the first's result:
// the second runs on that result.
TEST(FilterLz, ChainedFiltersRunOnThePreviousResult) {
  std::mt19937 gen(2);
  Bytes data(500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3 + gen() % 4);
  Bytes xored = Xored(data, 0x5A);
  Bytes packed = DeltaForward(xored.data(), xored.size(), 2);
  FilterBlockSpec delta = Spec(StandardProgramBytes(ChannelDelta), 500);
  delta.registerMask = 1;
  delta.registers[0] = 2;
  FilterRecordWriter records;
  LzStreamWriter w = FlatWriter();
  Literals(w, "0123456789");
  w.FilterRecord(records.Record(delta, 0));
  w.FilterRecord(records.Record(Spec(XorProgram(0x5A), 500), 0));
  Literals(w, packed);
  Bytes want = B("0123456789");
  want.insert(want.end(), data.begin(), data.end());
  EXPECT_EQ(want, DecodeEntry(Finish(w), 1000));
}

// An entry that ends inside a block writes up to the block's start; the next
// solid entry completes the block and writes it filtered.
TEST(FilterLz, IncompleteBlockHoldsTheOutputAtItsStart) {
  FilterRecordWriter records;
  LzStreamWriter w = FlatWriter();
  Literals(w, "abc");
  w.FilterRecord(records.Record(Spec(XorProgram(0x20), 8), 0));
  Literals(w, "defg");
  w.EndEntry(false);
  test::MemoryDecodeStream stream(w.FinishEntry());
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = 100;
  decoder.Decode(29, false);
  EXPECT_EQ("abc", test::AsText(stream.out));
  EXPECT_EQ(3, decoder.bytesOut);

  w.StartEntry(true);
  Literals(w, "hijk!");
  w.EndEntry(false);
  ASSERT_TRUE(w.ok());
  stream.SetPacked(w.FinishEntry());
  stream.out.clear();
  decoder.Decode(29, true);
  EXPECT_EQ("DEFGHIJK!", test::AsText(stream.out));
}

// While the output is held at an incomplete block, a record whose block starts
// at or past the held position (counting around the window) belongs to the
// next pass: here it names the same block as the held filter, which runs
// alone instead of chaining into it.
TEST(FilterLz, BlockBeyondThePassWaitsForTheNextPass) {
  FilterRecordWriter records;
  const FilterBlockSpec spec = Spec(XorProgram(0x20), 8);
  LzStreamWriter w = FlatWriter();
  Literals(w, "abc");
  w.FilterRecord(records.Record(spec, 0));
  Literals(w, "defg");
  w.EndEntry(false);
  test::MemoryDecodeStream stream(w.FinishEntry());
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = 100;
  decoder.Decode(29, false);
  ASSERT_EQ("abc", test::AsText(stream.out));

  w.StartEntry(true);
  w.FilterRecord(records.Record(spec, kWindowSize - 4));  // window position 7 - 4 + 4 MB: 3 again
  Literals(w, "hijk!");
  w.EndEntry(false);
  ASSERT_TRUE(w.ok());
  stream.SetPacked(w.FinishEntry());
  stream.out.clear();
  decoder.Decode(29, true);
  EXPECT_EQ("DEFGHIJK!", test::AsText(stream.out));
  EXPECT_EQ(1, decoder.filters.pendingCount);  // still waiting, for the next pass
}

// Program number field 0 drops every slot and every pending filter (whose
// block is then written as it is) and starts slot 0 afresh.
TEST(FilterLz, ProgramNumberZeroClearsTheTable) {
  const Bytes first = XorProgram(0x01), second = XorProgram(0x20);
  LzStreamWriter w = FlatWriter();
  w.FilterRecord(RawRecord(0x80 | 0x20, NewProgramFields(1, 0, 4, first)));
  Literals(w, "abcd");
  w.FilterRecord(RawRecord(0x80 | 0x20, NewProgramFields(0, 0, 4, second)));
  Literals(w, "efgh");
  BitWriter again;  // no number: the last program, which is now slot 0
  PutNumber(&again, 0);
  w.FilterRecord(RawRecord(0, again));
  Literals(w, "ijkl");
  EXPECT_EQ("abcdEFGHIJKL", test::AsText(DecodeEntry(Finish(w), 100)));
}

TEST(FilterLz, BlockLengthsAndStarts) {
  const Bytes prog = XorProgram(0x20);
  {
    SCOPED_TRACE("without 0x20 a known slot reuses its last length");
    LzStreamWriter w = FlatWriter();
    w.FilterRecord(RawRecord(0x80 | 0x20, NewProgramFields(1, 0, 3, prog)));
    Literals(w, "abc");
    BitWriter f;
    PutNumber(&f, 1);
    w.FilterRecord(RawRecord(0, f));
    Literals(w, "defgh");
    EXPECT_EQ("ABCdEFGh", test::AsText(DecodeEntry(Finish(w), 100)));
  }
  {
    SCOPED_TRACE("a new slot without 0x20 gets length 0");
    LzStreamWriter w = FlatWriter();
    BitWriter f;
    PutNumber(&f, 1);
    PutNumber(&f, 0);
    PutNumber(&f, uint32_t(prog.size()));
    for (uint8_t b : prog) f.Put(b, 8);
    w.FilterRecord(RawRecord(0x80, f));
    Literals(w, "abc");
    EXPECT_EQ("abc", test::AsText(DecodeEntry(Finish(w), 100)));
  }
  {
    SCOPED_TRACE("flag 0x40 adds 258 to the start: field 5 is 263 bytes ahead");
    LzStreamWriter w = FlatWriter();
    w.FilterRecord(RawRecord(0x80 | 0x40 | 0x20, NewProgramFields(1, 5, 4, prog)));
    std::string text(300, 'x');
    Literals(w, text);
    std::string want = text;
    for (int i = 263; i < 267; ++i) want[size_t(i)] = 'X';
    EXPECT_EQ(want, test::AsText(DecodeEntry(Finish(w), 300)));
  }
}

// The registers of the record's mask, user global data, static data, the
// file position (R6) and the run count (R5) all reach the program.
TEST(FilterLz, RegistersAndDataReachTheProgram) {
  A a;
  a.StaticData({0x55, 0x66, 0x77, 0x88});
  a.Emit(OpMove, A::Abs(0), A::Reg(0));
  a.Emit(OpMove, A::Abs(4), A::Abs(kGlobalAddress + 64));
  a.Emit(OpMove, A::Abs(8), A::Reg(6));
  a.Emit(OpMove, A::Abs(12), A::Reg(5));
  a.Emit(OpMove, A::Abs(16), A::Abs(kGlobalAddress + 68));
  FilterBlockSpec spec = Spec(a.Program(), 20);
  spec.registerMask = 1;
  spec.registers[0] = 0xDEADBEEF;
  spec.globalData = {0x11, 0x22, 0x33, 0x44};
  FilterRecordWriter records;
  LzStreamWriter w = FlatWriter();
  Literals(w, std::string(7, '.'));
  w.FilterRecord(records.Record(spec, 0));
  Literals(w, std::string(20, '-'));
  spec.registers[0] = 7;
  w.FilterRecord(records.Record(spec, 0));
  Literals(w, std::string(20, '-'));
  Bytes out = DecodeEntry(Finish(w), 100);
  ASSERT_EQ(47u, out.size());
  auto word = [&](size_t at) {
    uint32_t v;
    memcpy(&v, out.data() + at, 4);
    return v;
  };
  EXPECT_EQ(0xDEADBEEFu, word(7));
  EXPECT_EQ(0x44332211u, word(11));
  EXPECT_EQ(7u, word(15));   // the block's position in the entry
  EXPECT_EQ(0u, word(19));   // the first use of the slot
  EXPECT_EQ(0x88776655u, word(23));
  EXPECT_EQ(7u, word(27));
  EXPECT_EQ(27u, word(35));
  EXPECT_EQ(1u, word(39));   // scheduled once again
}

// A record the decoder cannot take ends the entry: what came before is still
// written, nothing after it is decoded.
TEST(FilterLz, BadRecordsStopTheEntry) {
  const Bytes prog = XorProgram(1);
  BitWriter unknownSlot;
  PutNumber(&unknownSlot, 5);
  PutNumber(&unknownSlot, 0);
  BitWriter sizeZero = NewProgramFields(1, 0, 4, {});
  BitWriter bigGlobal;
  PutNumber(&bigGlobal, 0);
  PutNumber(&bigGlobal, 0x10000);
  BitWriter shortRecord;  // a program size with no program bytes behind it
  PutNumber(&shortRecord, 1);
  PutNumber(&shortRecord, 0);
  PutNumber(&shortRecord, 4);
  PutNumber(&shortRecord, 200);
  const struct {
    const char* label;
    Bytes record;
    bool knownSlot;  // a slot exists before the record
  } kCases[] = {
      {"program number past the table", RawRecord(0x80, unknownSlot), false},
      {"program size 0", RawRecord(0xA0, sizeZero), false},
      {"user global data of 64 KB", RawRecord(0x08, bigGlobal), true},
      {"fields past the record's end", RawRecord(0xA0, shortRecord), false},
      {"no program for a new slot", Bytes{0x00, 0x00}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    LzStreamWriter w = FlatWriter();
    if (c.knownSlot) w.FilterRecord(RawRecord(0xA0, NewProgramFields(1, 100, 1, prog)));
    Literals(w, "kept");
    w.FilterRecord(c.record);
    Literals(w, "lost");
    EXPECT_EQ("kept", test::AsText(DecodeEntry(Finish(w), 100)));
  }
}

// The first run of the slot (run count 0) loops until the budget ends it; the
// slot is then disabled, so its second block, which it would XOR, is written
// as it is too.
TEST(FilterLz, ProgramThatExhaustsTheBudgetDoesNothingLater) {
  A a;
  int loop = a.NewLabel(), work = a.NewLabel(), done = a.NewLabel();
  a.Emit(OpCompare, A::Reg(5), A::Imm(0));
  a.Emit(OpJumpNotZero, A::Label(work));
  a.Bind(loop);
  a.Emit(OpJump, A::Label(loop));
  a.Bind(work);
  a.Emit(OpMove, A::Reg(0), A::Imm(0));
  a.Bind(done);  // XOR the first byte only, then stop
  a.Emit(OpXor, A::Mem(0), A::Imm(0x20), true);
  FilterRecordWriter records;
  for (bool loopFirst : {true, false}) {
    SCOPED_TRACE(loopFirst);
    records.Reset();
    // The second record sets R5 to 1 itself; for contrast the first one does
    // too when its run should not loop.
    FilterBlockSpec first = Spec(a.Program(), 3), second = first;
    second.registerMask = 1 << 5;
    second.registers[5] = 1;
    if (!loopFirst) first = second;
    LzStreamWriter w = FlatWriter();
    w.FilterRecord(records.Record(first, 0));
    Literals(w, "abc");
    w.FilterRecord(records.Record(second, 0));
    Literals(w, "def");
    EXPECT_EQ(loopFirst ? "abcdef" : "AbcDef", test::AsText(DecodeEntry(Finish(w), 100)));
  }
}

// Many programs that each loop until the budget ends them: together they may
// take four full budgets plus 256 instructions per byte written, after which
// further runs end at their first jump; every one of them is disabled.
TEST(FilterLz, LoopingProgramsTogetherStayWithinTheDecodersAllowance) {
  FilterRecordWriter records;
  LzStreamWriter w = FlatWriter();
  const int kPrograms = 7;
  for (int k = 0; k < kPrograms; ++k) {
    A a;
    int loop = a.NewLabel();
    a.Bind(loop);
    a.Emit(OpAdd, A::Reg(0), A::Imm(uint32_t(k + 1)));  // a different program each time
    a.Emit(OpJump, A::Label(loop));
    w.FilterRecord(records.Record(Spec(a.Program(), 10), 0));
    Literals(w, "0123456789");
  }
  test::MemoryDecodeStream stream(Finish(w));
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  decoder.unpackedSize = 1000;
  decoder.Decode(29, false);
  EXPECT_EQ(size_t(10 * kPrograms), stream.out.size());
  const FilterState& fs = decoder.filters;
  EXPECT_LE(fs.workDone, kFilterWorkBase + kFilterWorkPerByte * 10 * kPrograms + 2 * kPrograms);
  EXPECT_GE(fs.workDone, kFilterWorkBase);
  ASSERT_EQ(kPrograms, fs.programTable.Size());
  for (int k = 0; k < kPrograms; ++k) EXPECT_EQ(OpReturn, fs.programTable[k]->program.instructions[0].opcode) << k;
}

// A record inside a PPMd block: the escape, command 3, then the record's bytes
// as model symbols (its length field of 16 bits high byte first); a record cut
// short by the end of the data fails and ends the entry.
TEST(FilterLz, RecordsFromPpmdBlocks) {
  const Bytes head = B("ppmd head "), code = CodeLike(2000, 3);
  Bytes coded = code;
  ASSERT_TRUE(X86Forward(coded.data(), coded.size(), uint32_t(head.size()), true));
  FilterRecordWriter records;
  // The program bytes make the record longer than 262 bytes only with padding:
  // user global data forces the 16-bit length field.
  FilterBlockSpec spec = Spec(StandardProgramBytes(X86CallJump), uint32_t(code.size()));
  spec.globalData.assign(300, 0x77);
  const Bytes record = records.Record(spec, 0);
  ASSERT_EQ(7, record[0] & 7);
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    LzStreamWriter w;
    PpmBlockEncoder e(&w);
    e.StartBlock({true, 6, 1, -1});
    e.Bytes(head.data(), head.size());
    e.Symbol(uint8_t(e.escapeCode()));
    e.Symbol(3);
    if (cut) {
      for (size_t i = 0; i < 10; ++i) e.Symbol(record[i]);
      e.EndBlock(kEscapeEndEntry);  // the rest of the record reads -1 or garbage
    } else {
      for (uint8_t b : record) e.Symbol(b);
      e.Bytes(coded.data(), coded.size());
      e.EndBlock(kEscapeEndEntry);
    }
    ASSERT_TRUE(e.ok());
    Bytes out = DecodeEntry(w.FinishEntry(), 5000);
    Bytes want = head;
    if (!cut) want.insert(want.end(), code.begin(), code.end());
    EXPECT_TRUE(want == out) << out.size();
  }
}

// ---------------------------------------------------------------------------
// zubpak's compressor with filters

// An x86-64 program of this machine: a system one, whose code is like any
// release build's (this test binary may carry sanitizer code).
Bytes SystemExecutable() {
  for (const char* path : {"/usr/bin/bash", "/bin/bash", "/usr/bin/cmake", "/usr/bin/perl", "/proc/self/exe"}) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) continue;
    Bytes data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    if (data.size() > 700000 && IsX86Executable(data.data(), data.size())) return data;
  }
  return {};
}

// 16-bit stereo samples: smooth, so the delta of every fourth byte is small.
Bytes Samples(size_t frames) {
  Bytes b;
  for (size_t i = 0; i < frames; ++i) {
    int16_t l = int16_t(9000 * std::sin(double(i) / 50.0)), r = int16_t(7000 * std::cos(double(i) / 31.0));
    b.push_back(uint8_t(l));
    b.push_back(uint8_t(uint16_t(l) >> 8));
    b.push_back(uint8_t(r));
    b.push_back(uint8_t(uint16_t(r) >> 8));
  }
  return b;
}

TEST(FilterCompressor, CandidatesFollowTheData) {
  Bytes exe = SystemExecutable();
  ASSERT_TRUE(IsX86Executable(exe.data(), exe.size()));
  std::vector<FilterPlan> plans = FilterCandidates(exe.data(), exe.size());
  ASSERT_FALSE(plans.empty());
  EXPECT_STREQ("x86", plans[0].name);
  EXPECT_TRUE(plans[0].confident);
  // Only the code is filtered: the blocks lie within the executable segment.
  uint64_t begin = 0, end = 0;
  ASSERT_TRUE(X86CodeRange(exe.data(), exe.size(), &begin, &end));
  EXPECT_LT(end - begin, exe.size());
  for (const FilterBlockSpec& block : plans[0].blocks) {
    EXPECT_GE(block.position, begin);
    EXPECT_LE(block.position + block.length, end);
  }
  EXPECT_TRUE(std::equal(exe.begin(), exe.begin() + ptrdiff_t(begin), plans[0].data.begin()));
  Bytes samples = Samples(100000);
  plans = FilterCandidates(samples.data(), samples.size());
  ASSERT_FALSE(plans.empty());
  EXPECT_STREQ("delta", plans.back().name);
  std::string text;
  while (text.size() < 100000) text += "plain words of text, nothing to filter here. ";
  EXPECT_TRUE(FilterCandidates(reinterpret_cast<const uint8_t*>(text.data()), text.size()).empty());
}

// Headers naming the code, built by hand: ELF32, ELF64 and PE with one code
// part among others; headers cut off or naming no code give no range.
TEST(FilterCompressor, CodeRangeComesFromTheHeaders) {
  auto put = [](Bytes* b, size_t at, uint64_t v, int n) {
    if (b->size() < at + size_t(n)) b->resize(at + size_t(n));
    for (int i = 0; i < n; ++i) (*b)[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  // ELF: segments (type, flags, offset, size); PT_LOAD = 1, PF_X = 1.
  auto elf = [&](bool wide, std::vector<std::array<uint32_t, 4>> segments) {
    Bytes b(wide ? 64 : 52);
    memcpy(b.data(), "\x7f" "ELF", 4);
    b[4] = wide ? 2 : 1;
    b[5] = 1;
    put(&b, 18, wide ? 62 : 3, 2);
    const size_t table = 64, entry = wide ? 56 : 32;
    put(&b, wide ? 32 : 28, table, wide ? 8 : 4);
    put(&b, wide ? 54 : 42, entry, 2);
    put(&b, wide ? 56 : 44, segments.size(), 2);
    for (size_t i = 0; i < segments.size(); ++i) {
      const size_t h = table + i * entry;
      put(&b, h, segments[i][0], 4);
      put(&b, h + (wide ? 4 : 24), segments[i][1], 4);
      put(&b, h + (wide ? 8 : 4), segments[i][2], wide ? 8 : 4);
      put(&b, h + (wide ? 32 : 16), segments[i][3], wide ? 8 : 4);
    }
    b.resize(0x20000);
    return b;
  };
  // PE: sections (characteristics, raw offset, raw size).
  auto pe = [&](std::vector<std::array<uint32_t, 3>> sections) {
    Bytes b(0x200);
    b[0] = 'M';
    b[1] = 'Z';
    put(&b, 0x3C, 0x80, 4);
    memcpy(b.data() + 0x80, "PE\0\0", 4);
    put(&b, 0x84, 0x8664, 2);
    put(&b, 0x86, sections.size(), 2);
    put(&b, 0x94, 0xF0, 2);  // optional header size
    for (size_t i = 0; i < sections.size(); ++i) {
      const size_t s = 0x80 + 24 + 0xF0 + i * 40;
      put(&b, s + 36, sections[i][0], 4);
      put(&b, s + 20, sections[i][1], 4);
      put(&b, s + 16, sections[i][2], 4);
    }
    b.resize(0x20000);
    return b;
  };
  const struct {
    const char* label;
    Bytes data;
    bool found;
    uint64_t begin, end;
  } kCases[] = {
      {"ELF64 code between data", elf(true, {{1, 4, 0, 0x1000}, {1, 5, 0x1000, 0x3000}, {1, 6, 0x4000, 0x800}}),
       true, 0x1000, 0x4000},
      {"ELF32 two code segments", elf(false, {{1, 5, 0x2000, 0x100}, {6, 5, 0, 0x9000}, {1, 5, 0x5000, 0x200}}),
       true, 0x2000, 0x5200},
      {"ELF64 no executable segment", elf(true, {{1, 4, 0, 0x1000}, {1, 6, 0x1000, 0x800}}), false, 0, 0},
      {"PE code and execute flags", pe({{0x40000040, 0x400, 0x200}, {0x60000020, 0x600, 0x1800},
                                        {0x20000000, 0x1E00, 0x100}}),
       true, 0x600, 0x1F00},
      {"PE data only", pe({{0x40000040, 0x400, 0x200}}), false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    uint64_t begin = 0, end = 0;
    EXPECT_EQ(c.found, X86CodeRange(c.data.data(), c.data.size(), &begin, &end));
    if (c.found) {
      EXPECT_EQ(c.begin, begin);
      EXPECT_EQ(c.end, end);
    }
  }
  // Program headers or a section table past the end of what was read.
  Bytes cut = kCases[0].data;
  cut.resize(100);
  uint64_t begin, end;
  EXPECT_FALSE(X86CodeRange(cut.data(), cut.size(), &begin, &end));
  cut = kCases[3].data;
  cut.resize(0x100);
  EXPECT_FALSE(X86CodeRange(cut.data(), cut.size(), &begin, &end));
}

// Each plan decodes exactly and packs smaller than the data without filter.
TEST(FilterCompressor, FilteredEntriesDecodeExactlyAndPackSmaller) {
  Bytes exe = SystemExecutable();
  exe.resize(std::min<size_t>(exe.size(), 1 << 20));
  Bytes samples = Samples(300000);
  const struct {
    const char* label;
    const Bytes* data;
    FilterPlan plan;
  } kCases[] = {
      {"x86", &exe, X86Plan(exe.data(), exe.size(), false)},
      {"x86 jumps", &exe, X86Plan(exe.data(), exe.size(), true)},
      {"x86 jumps, a range", &exe, X86Plan(exe.data(), exe.size(), true, 0, 4099, exe.size() - 70001)},
      {"delta", &samples, DeltaPlan(samples.data(), samples.size(), 4)},
  };
  LzCompressor compressor(3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_GT(c.plan.blocks.size(), 1u);  // several blocks, below the size limits
    Bytes plain = compressor.Compress(c.data->data(), c.data->size(), false);
    compressor.SetFilterBlocks(c.plan.blocks);
    Bytes filtered = compressor.Compress(c.plan.data.data(), c.plan.data.size(), false);
    EXPECT_LT(filtered.size(), plain.size());
    EXPECT_TRUE(*c.data == DecodeEntry(filtered, int64_t(c.data->size())));
  }
}

// A solid sequence: the program table carries over, so later entries only name
// the slot; each entry decodes exactly.
TEST(FilterCompressor, SolidEntriesShareThePrograms) {
  Bytes exe = SystemExecutable();
  ASSERT_GT(exe.size(), 700000u);
  const Bytes parts[] = {Bytes(exe.begin(), exe.begin() + 300000), Samples(50000),
                         Bytes(exe.begin() + 300000, exe.begin() + 700000)};
  LzCompressor compressor(2);
  test::MemoryDecodeStream stream;
  LzDecoder decoder(&stream);
  decoder.SetWindow();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Bytes packed = CompressWithFilters(&compressor, parts[i].data(), parts[i].size(), i > 0, true, true);
    stream.SetPacked(packed);
    stream.out.clear();
    decoder.unpackedSize = int64_t(parts[i].size());
    decoder.Decode(29, i > 0);
    EXPECT_TRUE(parts[i] == stream.out);
  }
  EXPECT_GE(decoder.filters.programTable.Size(), 1);
}

}  // namespace
