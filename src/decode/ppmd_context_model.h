// PpmContextModel: the PPMd (variant H) context model, shared by the decoder and
// zubpak's encoder. Every statistic update is part of the format: the encoder
// made exactly the same updates, and the points at which the model restarts for
// lack of memory follow the arena's accounting (ppmd_arena.h).
//
// The symbol step is one template over a coder (ppmd_symbol_coding.h). The coder
// decides which state a query takes (the range decoder from the code value, the
// encoder from the symbol it was given) and narrows its interval; the model does
// the rest, identically for both, with no virtual call in the loop. Records live
// in the arena and are reached by offset:
//
//   state (6 bytes):    0 symbol, 1 frequency, 2-5 link (child context, text position or 0)
//   context (12 bytes): 0-1 stateCount, 2-3 frequencyTotal, 4-7 states, 8-11 parent;
//                       a binary context (one state) keeps that state in bytes 2-7.
#pragma once

#include <cstdint>
#include <cstring>

#include "decode/ppmd_arena.h"

// One secondary escape estimate: its running sum, scale and adaptation countdown.
struct EscapeEstimator {
  uint16_t scaledSum;
  uint8_t exponent;
  uint8_t countdown;
};

class PpmContextModel {
 public:
  static constexpr int kMaxOrder = 64;

  // Starts a model of the given order (2..64) in the sized arena.
  void InitModel(int order);
  // True when a model exists (InitModel ran and no release followed).
  bool HasModel() const { return current != 0 && arena.base != nullptr; }
  void Forget() { current = top = found = 0; }

  // One symbol through the coder: 0..255, or -1 when the model cannot go on
  // (corrupt data). Defined in ppmd_symbol_coding.h.
  template <class Coder>
  int CodeSymbol(Coder& coder);

  PpmArena arena;
  uint32_t restarts = 0;  // restarts for lack of memory since construction (tests, statistics)

  // The model state, by the names the format gives them.
  uint32_t current = 0, top = 0, found = 0;
  int32_t maskedCount = 0, newStateEscape = 0, orderDrop = 0, orderLimit = 0;
  int32_t successRun = 0, runReset = 0;
  uint8_t symbolMask[256] = {};
  uint8_t escapeRound = 0, lastWasSuccess = 0, prevHighFlag = 0;
  uint16_t binaryTable[128][64] = {};
  EscapeEstimator estimators[25][16] = {};
  EscapeEstimator dummy = {};

 private:
  template <class Coder> bool CodeFirst(Coder& coder, uint32_t x, uint32_t* low, uint32_t* high);
  template <class Coder> void CodeBinary(Coder& coder, uint32_t x, uint32_t* low, uint32_t* high);
  template <class Coder> bool CodeMasked(Coder& coder, uint32_t x, uint32_t* low, uint32_t* high);

  void ResetModel();
  void Restart();
  void RescaleContext(uint32_t x);
  void LearnSymbol();
  uint32_t BuildChildContexts(bool skip, uint32_t p1);
  // Grows or converts x's states to take one more and appends it; false: restart.
  bool AddState(uint32_t x, uint8_t symbol, uint32_t frequencyBase, uint32_t s0, uint32_t ns, uint32_t successor);

  // Record access. Offsets never leave the allocation: every reference the
  // model follows was made by the model, and the arena's slack covers the rest.
  uint8_t* At(uint32_t ref) const { return arena.base + ref; }
  uint16_t Load16(uint32_t at) const {
    uint16_t v;
    memcpy(&v, At(at), 2);
    return v;
  }
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    memcpy(&v, At(at), 4);
    return v;
  }
  void Store16(uint32_t at, uint32_t v) {
    uint16_t w = uint16_t(v);
    memcpy(At(at), &w, 2);
  }
  void Store32(uint32_t at, uint32_t v) { memcpy(At(at), &v, 4); }

  uint32_t StateCount(uint32_t x) const { return Load16(x); }
  void SetStateCount(uint32_t x, uint32_t n) { Store16(x, n); }
  uint32_t FrequencyTotal(uint32_t x) const { return Load16(x + 2); }
  void SetFrequencyTotal(uint32_t x, uint32_t t) { Store16(x + 2, t); }
  uint32_t States(uint32_t x) const { return Load32(x + 4); }
  void SetStates(uint32_t x, uint32_t s) { Store32(x + 4, s); }
  uint32_t Parent(uint32_t x) const { return Load32(x + 8); }
  static uint32_t SingleState(uint32_t x) { return x + 2; }

  uint8_t Symbol(uint32_t s) const { return arena.base[s]; }
  uint8_t& Frequency(uint32_t s) { return arena.base[s + 1]; }
  uint32_t Link(uint32_t s) const { return Load32(s + 2); }
  void SetLink(uint32_t s, uint32_t v) { Store32(s + 2, v); }
  void SetState(uint32_t s, uint8_t symbol, uint8_t frequency, uint32_t link) {
    arena.base[s] = symbol;
    arena.base[s + 1] = frequency;
    SetLink(s, link);
  }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[6];
    memcpy(t, At(a), 6);
    memcpy(At(a), At(b), 6);
    memcpy(At(b), t, 6);
  }
  // x's state with the symbol (its single state when x is binary); 0 if none.
  uint32_t FindState(uint32_t x, uint8_t symbol) const {
    uint32_t n = StateCount(x);
    if (n == 1) return SingleState(x);
    uint32_t s = States(x);
    for (uint32_t k = 0; k < n; ++k, s += 6)
      if (Symbol(s) == symbol) return s;
    return 0;
  }
  // Asks for the cache line of a record the model will read soon. Only a hint:
  // any offset is harmless, and the model's state does not change.
  void Prefetch(uint32_t ref) const {
#if defined(__GNUC__)
    __builtin_prefetch(arena.base + ref);
#endif
  }
  // A context reference the model may follow: inside the unit zone.
  bool IsContext(uint32_t x) const { return x > arena.textTop && x <= arena.arenaLimit; }
};

// The format's constant tables.
struct PpmTables {
  uint8_t highSymbolFlag[256];
  uint8_t statesToBinaryColumn[256];
  uint8_t statesToEstimatorRow[256];
};
constexpr PpmTables MakePpmTables() {
  PpmTables t{};
  for (int i = 0; i < 256; ++i) {
    t.highSymbolFlag[i] = i < 64 ? 0 : 8;
    t.statesToBinaryColumn[i] = i == 0 ? 0 : i == 1 ? 2 : i <= 10 ? 4 : 6;
  }
  int i = 0;
  for (; i < 3; ++i) t.statesToEstimatorRow[i] = uint8_t(i);
  for (int value = 3, run = 1; i < 256; ++value, ++run)
    for (int r = 0; r < run && i < 256; ++r) t.statesToEstimatorRow[i++] = uint8_t(value);
  return t;
}
inline constexpr PpmTables kPpmTables = MakePpmTables();
static_assert(kPpmTables.statesToEstimatorRow[255] == 24 && kPpmTables.statesToEstimatorRow[3] == 3 &&
              kPpmTables.statesToEstimatorRow[5] == 4 && kPpmTables.statesToEstimatorRow[6] == 5);
inline constexpr uint8_t kEscapeSeed[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
inline constexpr uint16_t kBinaryEscapeSeed[8] = {15581, 7999, 22975, 18675, 25761, 23228, 26162, 24657};
constexpr uint32_t kMaxFrequency = 124;  // a state passing it rescales its context
