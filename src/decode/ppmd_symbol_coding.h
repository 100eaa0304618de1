// The symbol step of PpmContextModel, a template over the coder so that the
// range decoder and zubpak's range encoder run the same model code, inlined.
//
// A coder provides:
//   bool BinaryTakes(uint32_t p, uint8_t symbol)  binary query: does the state (probability p of
//                                                16384) take this symbol?
//   bool Query(uint32_t total)                   a frequency query; false: corrupt
//   bool Takes(uint32_t cumulativeHigh, uint8_t symbol)  does the state ending there take it?
//   bool Choose(uint32_t low, uint32_t high)      narrow the interval; false: corrupt
//   void Normalise()
#pragma once

#include "decode/ppmd_context_model.h"

// Codes one symbol. The current context is coded by its frequencies (CodeFirst) or by a binary
// probability (CodeBinary). On an escape, found becomes 0 and the step climbs to parents, coding
// each among its unmasked states (CodeMasked) until one takes the symbol. Offsets read from the
// arena are checked with IsContext before they are followed, so corrupt data ends the step with -1
// rather than a wild read.
template <class Coder>
int PpmContextModel::CodeSymbol(Coder& coder) {
  if (!IsContext(current)) [[unlikely]]
    return -1;
  uint32_t low, high;
  if (StateCount(current) != 1) {
    if (!IsContext(States(current))) [[unlikely]]
      return -1;
    if (!CodeFirst(coder, current, &low, &high)) [[unlikely]]
      return -1;
  } else {
    CodeBinary(coder, current, &low, &high);
  }
  if (!coder.Choose(low, high)) [[unlikely]]
    return -1;
  // Each escape raises orderDrop by one, so LearnSymbol later knows how many orders lie between
  // the coding context and the deepest one.
  while (found == 0) {
    coder.Normalise();
    do {
      ++orderDrop;
      current = Parent(current);
      if (!IsContext(current)) [[unlikely]]
        return -1;
    } while (int32_t(StateCount(current)) == maskedCount);
    if (!IsContext(States(current))) [[unlikely]]
      return -1;
    if (!CodeMasked(coder, current, &low, &high)) [[unlikely]]
      return -1;
    if (!coder.Choose(low, high)) [[unlikely]]
      return -1;
  }
  int symbol = Symbol(found);
  // No escape happened and found already links to a context (an offset above textTop, not a text
  // position), so the model only moves there and learns nothing.
  if (orderDrop == 0 && Link(found) > arena.textTop) {
    current = top = Link(found);
  } else {
    LearnSymbol();
    // escapeRound is 0 only after a restart or after CodeMasked wrapped it from 255. Both reach
    // this branch, because any escape leaves orderDrop above 0. The masks are then cleared so that
    // no stale round matches.
    if (escapeRound == 0) {
      escapeRound = 1;
      memset(symbolMask, 0, sizeof symbolMask);
    }
  }
  coder.Normalise();
  return symbol;
}

template <class Coder>
bool PpmContextModel::CodeFirst(Coder& coder, uint32_t x, uint32_t* low, uint32_t* high) {
  uint32_t total = FrequencyTotal(x);
  if (!coder.Query(total)) return false;
  uint32_t s = States(x);
  uint32_t hi = Frequency(s);
  if (coder.Takes(hi, Symbol(s))) {
    Prefetch(Link(s));  // the next context, in most cases
    *low = 0;
    *high = hi;
    // The first state counts as a success when it holds more than half the total. For example, hi
    // 30 of total 50 gives 60 > 50, so lastWasSuccess is 1.
    lastWasSuccess = 2 * hi > total ? 1 : 0;
    successRun += lastWasSuccess;
    found = s;
    Frequency(s) = uint8_t(hi + 4);
    SetFrequencyTotal(x, total + 4);
    if (hi + 4 > kMaxFrequency) RescaleContext(x);
    return true;
  }
  // found still holds the previous step's state here, and the escape path reads its symbol for
  // prevHighFlag; a found of 0 ends the step as corrupt.
  if (found == 0) return false;
  lastWasSuccess = 0;
  uint32_t n = StateCount(x);
  for (uint32_t k = 1; k < n; ++k) {
    s += 6;
    uint32_t f = Frequency(s);
    hi += f;
    if (coder.Takes(hi, Symbol(s))) {
      Prefetch(Link(s));
      *low = hi - f;
      *high = hi;
      found = s;
      Frequency(s) = uint8_t(f + 4);
      SetFrequencyTotal(x, FrequencyTotal(x) + 4);
      // A state that overtakes its predecessor swaps one place forward, which keeps the most
      // frequent states near the front.
      if (f + 4 > Frequency(s - 6)) {
        SwapStates(s, s - 6);
        found = s - 6;
        if (f + 4 > kMaxFrequency) RescaleContext(x);
      }
      return true;
    }
  }
  // Escape: every symbol of this context is excluded below.
  prevHighFlag = kPpmTables.highSymbolFlag[Symbol(found)];
  *low = hi;
  *high = total;
  s = States(x);
  // Every symbol of this context is stamped with the current round, so the parents skip it;
  // maskedCount records how many are excluded.
  for (uint32_t k = 0; k < n; ++k, s += 6) symbolMask[Symbol(s)] = escapeRound;
  maskedCount = int32_t(n);
  found = 0;
  return true;
}

template <class Coder>
void PpmContextModel::CodeBinary(Coder& coder, uint32_t x, uint32_t* low, uint32_t* high) {
  uint32_t s = SingleState(x);
  // Most binary contexts predict their one symbol, and its context comes next:
  // its line is fetched while the parent's is.
  Prefetch(Link(s));
  prevHighFlag = kPpmTables.highSymbolFlag[Symbol(found)];
  // The column sums five parts: lastWasSuccess (0 or 1), the parent's state count class (0, 2, 4
  // or 6), prevHighFlag (0 or 8), twice the predicted symbol's flag (0 or 16), and 32 while
  // successRun is negative. This keeps it within 0..63. For example 1 + 4 + 8 + 0 + 32 = 45.
  uint32_t column = lastWasSuccess + kPpmTables.statesToBinaryColumn[(StateCount(Parent(x)) - 1) & 255] +
                    prevHighFlag + 2 * kPpmTables.highSymbolFlag[Symbol(s)] + (successRun < 0 ? 32 : 0);
  uint16_t& p = binaryTable[(Frequency(s) - 1) & 127][column];
  if (coder.BinaryTakes(p, Symbol(s))) {
    found = s;
    if (Frequency(s) < 128) ++Frequency(s);
    *low = 0;
    *high = p;
    // A hit moves p toward 16384 by 128 - (p + 32) / 128. For example, p 8192 becomes 8256, and a
    // miss (1003) lowers it to 8128.
    p = uint16_t(p + 128 - ((p + 32) >> 7));
    lastWasSuccess = 1;
    ++successRun;
  } else {
    *low = p;
    p = uint16_t(p - ((p + 32) >> 7));
    *high = 16384;
    // The updated p's bits 10-13 choose the escape seed that LearnSymbol adds to the total when
    // this context gets its second state. For example, p 8128 gives index 7.
    newStateEscape = kEscapeSeed[(p >> 10) & 15];
    maskedCount = 1;
    symbolMask[Symbol(s)] = escapeRound;
    lastWasSuccess = 0;
    found = 0;
  }
}

template <class Coder>
bool PpmContextModel::CodeMasked(Coder& coder, uint32_t x, uint32_t* low, uint32_t* high) {
  int32_t n = int32_t(StateCount(x));
  // d is the number of states not yet masked; the estimator row comes from d and the column from
  // four flags, so the column stays within 0..15.
  int32_t d = n - maskedCount;
  if (d <= 0 || n > 256) return false;
  EscapeEstimator* e;
  uint32_t esc;
  if (n != 256) {
    int32_t parentCount = int32_t(StateCount(Parent(x)));
    int row = kPpmTables.statesToEstimatorRow[(d - 1) & 255];
    int col = (d < parentCount - n ? 1 : 0) + (int32_t(FrequencyTotal(x)) < 11 * n ? 2 : 0) +
              (maskedCount > d ? 4 : 0) + prevHighFlag;
    e = &estimators[row][col];
    // The estimate is the running sum shifted by its exponent. The same amount is then taken off
    // the sum, so the sum tracks recent escape totals. A zero estimate still codes as 1 so that
    // the escape keeps a nonzero range.
    esc = e->scaledSum >> e->exponent;
    e->scaledSum = uint16_t(e->scaledSum - esc);
    if (esc == 0) esc = 1;
  } else {
    e = &dummy;
    // A 256-state context uses the shared dummy estimator, whose exponent 7 blocks the adaptation
    // at 1054.
    esc = 1;
  }
  uint32_t collected[256];
  int m = 0;
  uint32_t hi = 0;
  uint32_t s = States(x);
  // The scan stops once all d unmasked states are collected; their frequencies in scan order form
  // the cumulative ranges below.
  for (int32_t k = 0; k < n && m < d; ++k, s += 6) {
    if (symbolMask[Symbol(s)] != escapeRound) {
      collected[m++] = s;
      hi += Frequency(s);
    }
  }
  uint32_t total = esc + hi;
  if (!coder.Query(total)) return false;
  uint32_t sum = 0;
  for (int i = 0; i < m; ++i) {
    uint32_t c = collected[i];
    uint32_t f = Frequency(c);
    sum += f;
    if (coder.Takes(sum, Symbol(c))) {
      Prefetch(Link(c));
      *low = sum - f;
      *high = sum;
      // On a hit the countdown runs out after 3 << exponent hits. At that point the sum doubles
      // and the exponent rises. For example, exponent 3 becomes 4 with a countdown of 24.
      if (e->exponent < 7 && --e->countdown == 0) {
        e->scaledSum = uint16_t(e->scaledSum * 2);
        e->countdown = uint8_t(3 << e->exponent);
        ++e->exponent;
      }
      found = c;
      Frequency(c) = uint8_t(f + 4);
      SetFrequencyTotal(x, FrequencyTotal(x) + 4);
      if (f + 4 > kMaxFrequency) RescaleContext(x);
      // A new round makes every existing mask stale without clearing the array.
      ++escapeRound;
      successRun = runReset;
      return true;
    }
  }
  *low = hi;
  *high = total;
  for (int i = 0; i < m; ++i) symbolMask[Symbol(collected[i])] = escapeRound;
  // After an escape the collected states are masked and the whole coded total is added back into
  // the estimator's sum.
  e->scaledSum = uint16_t(e->scaledSum + total);
  maskedCount = n;
  return true;
}
