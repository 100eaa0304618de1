// PpmArena: the PPMd model's private memory. One block, sized by the block
// header in whole megabytes, carved into 12-byte units: contexts take one unit,
// state arrays (states + 1) / 2 units, and the raw symbol bytes of the text area
// grow upwards from the bottom of the same block.
//
// The model restarts exactly when this allocator runs out, so its policy (the
// size classes, which end of the free space serves which request, when free
// blocks are merged) is part of the format: an allocator that behaves
// differently decodes differently. Everything is addressed by 32-bit offsets
// from the base (0 means none), so text positions and units compare as numbers
// in one space.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t kUnitSize = 12;
constexpr int kSizeClasses = 38;
constexpr uint32_t kMaxArenaMegabytes = 256;  // the header's size byte is megabytes - 1
// The size classes: units per class (1-4, 6-12 by 2, 15-24 by 3, 28-128 by 4) and,
// for n = 1..128 units, the smallest class that holds them.
struct PpmClassTables {
  uint8_t classUnits[kSizeClasses];
  uint8_t unitsClass[128];
};
constexpr PpmClassTables MakePpmClassTables() {
  PpmClassTables t{};
  int k = 0;
  for (int u = 1; u <= 4; ++u) t.classUnits[k++] = uint8_t(u);
  for (int u = 6; u <= 12; u += 2) t.classUnits[k++] = uint8_t(u);
  for (int u = 15; u <= 24; u += 3) t.classUnits[k++] = uint8_t(u);
  for (int u = 28; u <= 128; u += 4) t.classUnits[k++] = uint8_t(u);
  for (int n = 1, c = 0; n <= 128; ++n) {
    while (t.classUnits[c] < n) ++c;
    t.unitsClass[n - 1] = uint8_t(c);
  }
  return t;
}
inline constexpr PpmClassTables kPpmClasses = MakePpmClassTables();
static_assert(kPpmClasses.classUnits[11] == 24 && kPpmClasses.classUnits[12] == 28);
static_assert(kPpmClasses.classUnits[37] == 128 && kPpmClasses.unitsClass[127] == 37);
static_assert(kPpmClasses.unitsClass[4] == 4, "5 units are served by the 6-unit class");

// Zeroed bytes behind the arena: a record read near the top never leaves the
// allocation, whatever the data made of the model.
constexpr uint32_t kArenaSlack = 4096;

class PpmArena {
 public:
  PpmArena() = default;
  ~PpmArena() { Release(); }
  PpmArena(const PpmArena&) = delete;
  PpmArena& operator=(const PpmArena&) = delete;

  // Sizes the arena to megabytes (1..256). The same size keeps the memory as it
  // is; another size frees it and allocates anew (a failure is the memory error
  // and does not return).
  bool SizeArena(uint32_t megabytes);
  void Release();
  // Forgets every record: empty free lists, empty text area, all units fresh.
  void ResetArena();

  // Each returns an offset, or 0 when the arena is exhausted.
  uint32_t TakeContextUnit() {
    if (freshHigh != freshLow) return freshHigh -= kUnitSize;
    if (sizeClassLists[0] != 0) return Pop(0);
    return TakeUnitsSlow(0);
  }
  uint32_t TakeUnits(int n);  // 1 <= n <= 128
  // A block of n + 1 units holding the old n units' bytes; 0 leaves b as it was.
  uint32_t GrowBlock(uint32_t b, int n);
  uint32_t ShrinkBlock(uint32_t b, int oldUnits, int newUnits);
  void ReleaseUnits(uint32_t b, int n) { Push(b, kPpmClasses.unitsClass[n - 1]); }

  uint8_t* base = nullptr;    // arenaBase; the text area starts here
  uint32_t arenaBytes = 0;    // megabytes << 20; 0: no memory
  uint32_t arenaLimit = 0;    // (arenaBytes / 12) * 12
  uint32_t textTop = 0;       // first free byte of the text area
  uint32_t zoneFloor = 0;     // lowest unit of the unit zone
  uint32_t freshLow = 0;      // next never-used unit for state arrays (grows up)
  uint32_t freshHigh = 0;     // end of the never-used units; contexts below it (grows down)
  uint32_t sizeClassLists[kSizeClasses] = {};
  uint8_t mergeCountdown = 0;  // 0: the next slow allocation merges first

 private:
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    memcpy(&v, base + at, 4);
    return v;
  }
  void Store32(uint32_t at, uint32_t v) { memcpy(base + at, &v, 4); }
  uint16_t Load16(uint32_t at) const {
    uint16_t v;
    memcpy(&v, base + at, 2);
    return v;
  }
  void Store16(uint32_t at, uint16_t v) { memcpy(base + at, &v, 2); }
  void Push(uint32_t b, int k) {
    Store32(b, sizeClassLists[k]);
    sizeClassLists[k] = b;
  }
  uint32_t Pop(int k) {
    uint32_t b = sizeClassLists[k];
    sizeClassLists[k] = Load32(b);
    return b;
  }
  uint32_t TakeUnitsSlow(int k);
  void SplitFreeBlock(uint32_t b, int from, int to);
  void MergeFreeBlocks();
  // The merge list: nodes carry the mark, their size and prev/next links; 0 is
  // the list's head, which lives here rather than in the arena.
  uint32_t NodePrev(uint32_t n) const { return n == 0 ? headPrev_ : Load32(n + 4); }
  uint32_t NodeNext(uint32_t n) const { return n == 0 ? headNext_ : Load32(n + 8); }
  void SetNodePrev(uint32_t n, uint32_t v) {
    if (n == 0) headPrev_ = v;
    else Store32(n + 4, v);
  }
  void SetNodeNext(uint32_t n, uint32_t v) {
    if (n == 0) headNext_ = v;
    else Store32(n + 8, v);
  }
  void Unlink(uint32_t n) {
    uint32_t p = NodePrev(n), x = NodeNext(n);
    SetNodeNext(p, x);
    SetNodePrev(x, p);
  }
  uint32_t headPrev_ = 0, headNext_ = 0;
};
