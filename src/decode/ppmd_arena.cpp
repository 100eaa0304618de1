// The PPMd arena's allocation policy: size classes with free lists, fresh units
// taken from both ends of the never-used area, merging of free blocks when a
// slow allocation finds nothing, and growth of the unit zone into the text area.
#include "decode/ppmd_arena.h"

#include <cstdlib>

#include "platform/error.h"
#include "platform/memory_hints.h"

namespace {
constexpr uint16_t kMergeMark = 0xFFFF;
constexpr const uint8_t* kClassUnits = kPpmClasses.classUnits;
constexpr const uint8_t* kUnitsClass = kPpmClasses.unitsClass;
}  // namespace

bool PpmArena::SizeArena(uint32_t megabytes) {
  uint32_t bytes = megabytes << 20;
  if (bytes == arenaBytes && base != nullptr) return true;
  Release();
  // The format's arena is (bytes / 12) * 12 + 12 bytes; the slack behind it is
  // ours. Zeroed, so the bytes above the top unit never look like a merge node
  // and a fresh arena behaves the same in every run.
  base = static_cast<uint8_t*>(calloc(1, size_t(bytes / kUnitSize) * kUnitSize + kUnitSize + kArenaSlack));
  if (base == nullptr) ReportOutOfMemory();
  // The model reads and writes all over the arena: large pages make its page
  // faults and address translations far fewer (about 1.2 to 1.5 times the
  // decoding speed on Linux, more at the higher orders, which use more of it).
  AdviseLargePages(base, size_t(bytes / kUnitSize) * kUnitSize + kUnitSize + kArenaSlack);
  arenaLimit = (bytes / kUnitSize) * kUnitSize;
  arenaBytes = bytes;
  return true;
}

void PpmArena::Release() {
  if (base != nullptr) free(base);
  base = nullptr;
  arenaBytes = 0;
}

void PpmArena::ResetArena() {
  memset(sizeClassLists, 0, sizeof sizeClassLists);
  textTop = 0;
  uint32_t zoneBytes = 84 * ((arenaBytes / 8) / kUnitSize);  // seven eighths, in whole units
  uint32_t textBytes = arenaBytes - zoneBytes;
  zoneFloor = freshLow = textBytes;
  freshHigh = freshLow + zoneBytes;
  mergeCountdown = 0;
}

uint32_t PpmArena::TakeUnits(int n) {
  int k = kUnitsClass[n - 1];
  if (sizeClassLists[k] != 0) return Pop(k);
  uint32_t size = kClassUnits[k] * kUnitSize;
  if (freshLow + size <= freshHigh) {
    uint32_t b = freshLow;
    freshLow += size;
    return b;
  }
  return TakeUnitsSlow(k);
}

uint32_t PpmArena::TakeUnitsSlow(int k) {
  if (mergeCountdown == 0) {
    mergeCountdown = 255;
    MergeFreeBlocks();
    if (sizeClassLists[k] != 0) return Pop(k);
  }
  for (int j = k + 1; j < kSizeClasses; ++j) {
    if (sizeClassLists[j] != 0) {
      uint32_t b = Pop(j);
      SplitFreeBlock(b, j, k);
      return b;
    }
  }
  --mergeCountdown;
  uint32_t size = kClassUnits[k] * kUnitSize;
  if (zoneFloor - textTop > size) return zoneFloor -= size;
  return 0;
}

void PpmArena::SplitFreeBlock(uint32_t b, int from, int to) {
  int diff = kClassUnits[from] - kClassUnits[to];
  uint32_t rest = b + kClassUnits[to] * kUnitSize;
  int k = kUnitsClass[diff - 1];
  if (kClassUnits[k] != diff) {
    --k;
    Push(rest, k);
    rest += kClassUnits[k] * kUnitSize;
    diff -= kClassUnits[k];
  }
  Push(rest, kUnitsClass[diff - 1]);
}

uint32_t PpmArena::GrowBlock(uint32_t b, int n) {
  if (kUnitsClass[n - 1] == kUnitsClass[n]) return b;
  uint32_t g = TakeUnits(n + 1);
  if (g != 0) {
    memcpy(base + g, base + b, size_t(n) * kUnitSize);
    Push(b, kUnitsClass[n - 1]);
  }
  return g;
}

uint32_t PpmArena::ShrinkBlock(uint32_t b, int oldUnits, int newUnits) {
  int ko = kUnitsClass[oldUnits - 1], kn = kUnitsClass[newUnits - 1];
  if (ko == kn) return b;
  if (sizeClassLists[kn] != 0) {
    uint32_t g = Pop(kn);
    memcpy(base + g, base + b, size_t(newUnits) * kUnitSize);
    Push(b, ko);
    return g;
  }
  SplitFreeBlock(b, ko, kn);
  return b;
}

void PpmArena::MergeFreeBlocks() {
  if (freshLow != freshHigh) base[freshLow] = 0;  // the fresh area never looks like a node
  headPrev_ = headNext_ = 0;
  // Every free block becomes a node at the end of one circular list, list 0 first.
  for (int k = 0; k < kSizeClasses; ++k) {
    while (sizeClassLists[k] != 0) {
      uint32_t b = Pop(k);
      Store16(b, kMergeMark);
      Store16(b + 2, kClassUnits[k]);
      uint32_t last = headPrev_;
      SetNodePrev(b, last);
      SetNodeNext(b, 0);
      SetNodeNext(last, b);
      headPrev_ = b;
    }
  }
  // From the last node back: absorb the nodes that follow in memory.
  for (uint32_t n = headPrev_; n != 0; n = NodePrev(n)) {
    for (;;) {
      uint32_t size = Load16(n + 2);
      uint32_t f = n + size * kUnitSize;
      if (Load16(f) != kMergeMark) break;
      uint32_t fsize = Load16(f + 2);
      if (size + fsize >= 65536) break;
      Unlink(f);
      Store16(n + 2, uint16_t(size + fsize));
    }
  }
  // File what remains, again from the last node: 128-unit pieces first, then a
  // class of its own or the largest class below it and the rest.
  while (headPrev_ != 0) {
    uint32_t n = headPrev_;
    Unlink(n);
    int size = Load16(n + 2);
    while (size > 128) {
      Push(n, kSizeClasses - 1);
      n += 128 * kUnitSize;
      size -= 128;
    }
    int k = kUnitsClass[size - 1];
    if (kClassUnits[k] != size) {
      --k;
      int rest = size - kClassUnits[k];
      Push(n + kClassUnits[k] * kUnitSize, kUnitsClass[rest - 1]);
    }
    Push(n, k);
  }
}
