// Filter records of the LZ decoder and the write-out of the window through
// pending filters.
//
// A record (from LZ bits or PPMd bytes) names a program slot and a block of the
// window; AddFilter turns it into a pending filter. When the window is written
// out, each pending filter whose block is complete runs on the filter machine
// and its result replaces the block; a filter over the same block whose length
// is the previous result's size runs on that result (chained filters). A block
// not yet complete holds the write-out at its start until the next pass.
#include <cstring>
#include <memory>

#include "decode/lz_decoder.h"

namespace {

constexpr uint32_t kFlagProgramNumber = 0x80;
constexpr uint32_t kFlagStartPlus258 = 0x40;
constexpr uint32_t kFlagBlockLength = 0x20;
constexpr uint32_t kFlagRegisters = 0x10;
constexpr uint32_t kFlagGlobalData = 0x08;
constexpr uint32_t kMaxProgramSize = 0x10000;  // program and user global data sizes stay below
constexpr uint32_t kMaxStaticCopy = 8192;      // static data is copied into a pending filter below this

void PutWord(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

template <typename T>
size_t HeldBy(const GrowArray<T>& a) {
  return size_t(a.Capacity()) * sizeof(T);
}

}  // namespace

void FilterState::Clear() {
  for (int i = 0; i < programTable.Size(); ++i) delete programTable[i];
  for (int i = 0; i < pendingFilters.Size(); ++i) delete pendingFilters[i];
  programTable.Clear();
  pendingFilters.Clear();
  lastBlockLengths.Clear();
  lastProgramIndex = 0;
  heldBytes = 0;
  pendingCount = 0;
}

void FilterState::Drop(int place) {
  FilterEntry* f = pendingFilters[place];
  if (f == nullptr) return;
  heldBytes -= f->heldBytes;
  delete f;
  pendingFilters[place] = nullptr;
  --pendingCount;
}

void FilterState::Compact() {
  int to = 0;
  for (int i = 0; i < pendingFilters.Size(); ++i)
    if (pendingFilters[i] != nullptr) pendingFilters[to++] = pendingFilters[i];
  pendingFilters.SetSize(to);
}

void LzDecoder::ClearFilters() { filters.Clear(); }

bool LzDecoder::ReadFilterFromLz() {
  uint32_t flags = reader.ReadBits(8);
  uint32_t length = (flags & 7) + 1;
  if (length == 7) length = reader.ReadBits(8) + 7;
  else if (length == 8) length = reader.ReadBits(16);
  GrowArray<uint8_t> bytes{int(length)};
  for (uint32_t i = 0; i < length; ++i) {
    // A failed refill only matters while bytes remain to be read after this
    // one; the reader never leaves its padded buffer either way, since a
    // refill fails as soon as the position passes the valid bytes.
    if (reader.bytePos >= inputEnd - 1 && !RefillInput() && i + 1 < length) return false;
    bytes[int(i)] = uint8_t(reader.ReadBits(8));
  }
  return AddFilter(flags, bytes.Data(), length);
}

bool LzDecoder::ReadFilterFromPpm() {
  int flags = ppm.DecodeByte();
  DECODE_CHECK(flags >= 0);
  uint32_t length = uint32_t(flags & 7) + 1;
  if (length == 7) {
    int b = ppm.DecodeByte();
    DECODE_CHECK(b >= 0);
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    int high = ppm.DecodeByte();
    DECODE_CHECK(high >= 0);
    int low = ppm.DecodeByte();
    DECODE_CHECK(low >= 0);
    length = uint32_t(high) << 8 | uint32_t(low);
  }
  GrowArray<uint8_t> bytes{int(length)};
  for (uint32_t i = 0; i < length; ++i) {
    int b = ppm.DecodeByte();
    DECODE_CHECK(b >= 0);
    bytes[int(i)] = uint8_t(b);
  }
  return AddFilter(uint32_t(flags), bytes.Data(), length);
}

bool LzDecoder::AddFilter(uint32_t flags, const uint8_t* bytes, uint32_t length) {
  FilterState& fs = filters;
  fs.machine.CreateMemory();
  // The record's fields are read from a copy of at most 32,768 bytes; a record
  // whose fields run past the bytes it has is bad data.
  BitReader& r = fs.recordReader;
  const uint32_t avail = length < uint32_t(kInputSize) ? length : uint32_t(kInputSize);
  if (avail > 0) memcpy(r.buffer, bytes, avail);
  memset(r.buffer + avail, 0, kInputPadding);
  r.bytePos = r.bitPos = 0;
  auto bitsLeft = [&] { return int64_t(avail) * 8 - (int64_t(r.bytePos) * 8 + r.bitPos); };

  uint32_t number = fs.lastProgramIndex;
  if (flags & kFlagProgramNumber) {
    uint32_t n = ReadNumber(&r);
    DECODE_CHECK(bitsLeft() >= 0);
    if (n == 0) {
      ClearFilters();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  DECODE_CHECK(number <= uint32_t(fs.programTable.Size()) && number <= uint32_t(fs.lastBlockLengths.Size()));
  fs.lastProgramIndex = number;
  const bool newProgram = number == uint32_t(fs.programTable.Size());
  DECODE_CHECK(fs.pendingCount < kMaxPendingFilters);
  DECODE_CHECK(fs.heldBytes <= kMaxFilterBytes);
  FilterEntry* slot;
  if (newProgram) {
    slot = new FilterEntry;
    slot->heldBytes = sizeof(FilterEntry);
    fs.heldBytes += slot->heldBytes;
    fs.programTable.Append(slot);
    fs.lastBlockLengths.Append(0);
  } else {
    slot = fs.programTable[int(number)];
    ++slot->runCount;
  }

  // The new filter goes behind the filters already waiting; it is placed only
  // once the record has been read whole, so a bad record leaves no filter.
  fs.Compact();
  std::unique_ptr<FilterEntry> f(new FilterEntry);
  f->runCount = slot->runCount;
  uint32_t start = ReadNumber(&r);
  if (flags & kFlagStartPlus258) start += 258;
  f->areaStart = (windowPos + start) & kWindowMask;
  f->areaLength = (flags & kFlagBlockLength) ? ReadNumber(&r) : fs.lastBlockLengths[int(number)];
  f->nextPass = flushPos != windowPos && start >= ((flushPos - windowPos) & kWindowMask);
  fs.lastBlockLengths[int(number)] = f->areaLength;

  uint32_t* regs = f->program.initialRegisters;
  regs[3] = kGlobalAddress;
  regs[4] = f->areaLength;
  regs[5] = f->runCount;
  if (flags & kFlagRegisters) {
    uint32_t mask = r.ReadBits(7);
    for (int i = 0; i < 7; ++i)
      if (mask & (1u << i)) regs[i] = ReadNumber(&r);
  }
  DECODE_CHECK(bitsLeft() >= 0);

  if (newProgram) {
    uint32_t size = ReadNumber(&r);
    DECODE_CHECK(bitsLeft() >= 0);
    DECODE_CHECK(size != 0 && size < kMaxProgramSize && int64_t(size) * 8 <= bitsLeft());
    GrowArray<uint8_t> code{int(size)};
    for (uint32_t i = 0; i < size; ++i) code[int(i)] = uint8_t(r.ReadBits(8));
    ParseProgram(&fs.machine.reader, code.Data(), size, &slot->program);
    size_t held = HeldBy(slot->program.instructions) + HeldBy(slot->program.constantBytes);
    slot->heldBytes += held;
    fs.heldBytes += held;
    DECODE_CHECK(fs.heldBytes <= kMaxFilterBytes);
  }
  FilterProgram& p = f->program;
  p.sharedInstructions = &slot->program.instructions;
  p.instructionCount = slot->program.instructionCount;
  const GrowArray<uint8_t>& statics = slot->program.constantBytes;
  if (statics.Size() >= 1 && uint32_t(statics.Size()) < kMaxStaticCopy)
    p.constantBytes.Append(statics.Data(), statics.Size());

  p.globalBytes.SetSize(int(kGlobalFixedSize));
  uint8_t* g = p.globalBytes.Data();
  memset(g, 0, kGlobalFixedSize);
  for (int i = 0; i < 7; ++i) PutWord(g + 4 * i, regs[i]);
  PutWord(g + kGlobalBlockLength, f->areaLength);
  PutWord(g + kGlobalRunCount, f->runCount);

  if (flags & kFlagGlobalData) {
    uint32_t n = ReadNumber(&r);
    DECODE_CHECK(bitsLeft() >= 0);
    DECODE_CHECK(n < kMaxProgramSize && int64_t(n) * 8 <= bitsLeft());
    p.globalBytes.SetSize(int(kGlobalFixedSize + n));
    g = p.globalBytes.Data();
    for (uint32_t i = 0; i < n; ++i) g[kGlobalFixedSize + i] = uint8_t(r.ReadBits(8));
  }

  f->heldBytes = sizeof(FilterEntry) + HeldBy(p.globalBytes) + HeldBy(p.constantBytes);
  DECODE_CHECK(fs.heldBytes + f->heldBytes <= kMaxFilterBytes);
  fs.heldBytes += f->heldBytes;
  fs.pendingFilters.Append(f.release());
  ++fs.pendingCount;
  return true;
}

void LzDecoder::RunFilter(FilterEntry* f) {
  FilterProgram& p = f->program;
  if (p.globalBytes.Size() >= int(kGlobalFixedSize)) {
    uint64_t written = uint64_t(bytesOut);
    p.initialRegisters[6] = uint32_t(written);
    PutWord(p.globalBytes.Data() + kGlobalBytesWrittenLow, uint32_t(written));
    PutWord(p.globalBytes.Data() + kGlobalBytesWrittenHigh, uint32_t(written >> 32));
  }
  FilterState& fs = filters;
  fs.machine.workAllowance =
      kFilterWorkBase + kFilterWorkPerByte * (fs.outputSeen + (bytesOut - fs.flushStart)) - fs.workDone;
  fs.machine.ExecuteFilterProgram(&p);
  fs.workDone += fs.machine.lastRunWork;
}

void LzDecoder::FlushWindow() {
  FilterState& fs = filters;
  FilterMachine& m = fs.machine;
  uint32_t start = flushPos;
  uint32_t avail = (windowPos - start) & kWindowMask;
  fs.flushStart = bytesOut;
  for (int i = 0; i < fs.pendingFilters.Size(); ++i) {
    FilterEntry* f = fs.pendingFilters[i];
    if (f == nullptr) continue;
    if (f->nextPass) {
      f->nextPass = false;
      continue;
    }
    const uint32_t blockStart = f->areaStart, blockLength = f->areaLength;
    if (avail <= ((blockStart - start) & kWindowMask)) continue;  // not in this pass's range
    if (start != blockStart) {
      WriteRange(start, blockStart);
      start = blockStart;
      avail = (windowPos - start) & kWindowMask;
    }
    if (avail < blockLength) {  // incomplete: wait for the next pass
      for (int j = i; j < fs.pendingFilters.Size(); ++j)
        if (fs.pendingFilters[j] != nullptr) fs.pendingFilters[j]->nextPass = false;
      flushPos = start;
      fs.outputSeen += bytesOut - fs.flushStart;
      return;
    }
    const uint32_t end = (blockStart + blockLength) & kWindowMask;
    if (blockStart < end || end == 0) {
      m.LoadMemory(0, window + blockStart, blockLength);
    } else {
      uint32_t first = kWindowSize - blockStart;
      m.LoadMemory(0, window + blockStart, first);
      m.LoadMemory(first, window, end);
    }
    RunFilter(f);
    const uint8_t* result = f->program.resultData;
    uint32_t resultSize = f->program.resultSize;
    fs.Drop(i);
    while (i + 1 < fs.pendingFilters.Size()) {
      FilterEntry* next = fs.pendingFilters[i + 1];
      if (next == nullptr || next->areaStart != blockStart || next->areaLength != resultSize || next->nextPass) break;
      m.LoadMemory(0, result, resultSize);
      RunFilter(next);
      result = next->program.resultData;
      resultSize = next->program.resultSize;
      fs.Drop(++i);
    }
    // Clipped like all other output: a filtered block never takes the entry
    // past its size.
    WriteClipped(result, resultSize);
    start = end;
    avail = (windowPos - start) & kWindowMask;
  }
  WriteRange(start, windowPos);
  flushPos = windowPos;
  fs.outputSeen += bytesOut - fs.flushStart;
}
