// The PPMd model's updates that are not on the per-query path: model start and
// restart, rescaling a context, learning a symbol (new states in the contexts
// above the one that coded it) and building the child contexts of a symbol.
#include "decode/ppmd_context_model.h"

namespace {
// Longest chain of new contexts: one per order, and the coded symbol's own.
constexpr int kChainCapacity = PpmContextModel::kMaxOrder + 2;
}  // namespace

// escapeRound starts at 1, so the masks that ResetModel zeroes match no round. The dummy estimator
// serves 256-state contexts, and its exponent 7 stops it from adapting.
void PpmContextModel::InitModel(int order) {
  escapeRound = 1;
  orderLimit = order;
  ResetModel();
  dummy = EscapeEstimator{0, 7, 0};
}

void PpmContextModel::ResetModel() {
  memset(symbolMask, 0, sizeof symbolMask);
  arena.ResetArena();
  // runReset is -(min(order, 12)) - 1, for example -7 at order 6 and -13 at order 64. While
  // successRun is negative, CodeBinary uses the upper 32 columns.
  runReset = -(orderLimit < 12 ? orderLimit : 12) - 1;
  // The root is the first context unit and has parent 0. BuildChildContexts stops at a parent of
  // 0, and a climb past the root fails IsContext.
  current = top = arena.TakeContextUnit();
  Store32(current + 8, 0);
  orderDrop = orderLimit;
  // The root holds all 256 symbols at frequency 1 with total 257. The 256 six-byte states fill
  // exactly 128 twelve-byte units.
  SetStateCount(current, 256);
  SetFrequencyTotal(current, 257);
  uint32_t states = arena.TakeUnits(128);
  SetStates(current, states);
  // found starts at symbol 0's state, so the first step's Symbol(found) lookups read a real state.
  found = states;
  successRun = runReset;
  lastWasSuccess = 0;
  for (uint32_t i = 0; i < 256; ++i) SetState(states + 6 * i, uint8_t(i), 1, 0);
  // Row i holds 16384 - seed / (i + 2). Higher frequency rows therefore start closer to 16384, and
  // each of the 8 seeds fills columns k, k+8, ..., k+56.
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 8; ++k)
      for (int m = 0; m < 64; m += 8) binaryTable[i][k + m] = uint16_t(16384 - kBinaryEscapeSeed[k] / (i + 2));
  // Each row starts at scaledSum (5i + 10) * 8 with exponent 3, so its first estimate is 5i + 10.
  // For example, row 0 gives 80 >> 3 = 10.
  for (int i = 0; i < 25; ++i)
    for (int k = 0; k < 16; ++k) estimators[i][k] = EscapeEstimator{uint16_t((5 * i + 10) * 8), 3, 4};
}

void PpmContextModel::Restart() {
  ResetModel();
  escapeRound = 0;  // the symbol step clears the masks right after
  ++restarts;
}

void PpmContextModel::RescaleContext(uint32_t x) {
  int oldCount = int(StateCount(x));
  uint32_t states = States(x);
  // Swapping pairs downward brings found to the front and keeps the other states in their order.
  for (uint32_t s = found; s > states; s -= 6) SwapStates(s, s - 6);
  Frequency(states) = uint8_t(Frequency(states) + 4);
  SetFrequencyTotal(x, FrequencyTotal(x) + 4);
  // esc starts as the total minus the front state's frequency. After each other state is
  // subtracted (354), it is the part of the total that no state carries.
  int esc = int(FrequencyTotal(x)) - Frequency(states);
  // With a = 1, halving rounds up, so frequency 1 stays 1. When orderDrop is 0 it becomes 0, and
  // such states are dropped below.
  int a = orderDrop != 0 ? 1 : 0;
  Frequency(states) = uint8_t((Frequency(states) + a) / 2);
  int total = Frequency(states);
  for (int k = 1; k < oldCount; ++k) {
    uint32_t s = states + 6 * uint32_t(k);
    esc -= Frequency(s);
    int f = (Frequency(s) + a) / 2;
    Frequency(s) = uint8_t(f);
    total += f;
    // An insertion step keeps the frequencies in descending order, so zero frequencies can only
    // sit at the end.
    if (f > Frequency(s - 6)) {
      uint8_t moving[6];
      memcpy(moving, At(s), 6);
      uint32_t t = s;
      do {
        memcpy(At(t), At(t - 6), 6);
        t -= 6;
      } while (t > states && Frequency(t - 6) < f);
      memcpy(At(t), moving, 6);
    }
  }
  if (Frequency(states + 6 * uint32_t(oldCount - 1)) == 0) {
    int z = 0;
    while (z < oldCount - 1 && Frequency(states + 6 * uint32_t(oldCount - 1 - z)) == 0) ++z;
    esc += z;
    int count = oldCount - z;
    SetStateCount(x, uint32_t(count));
    // With one state left the context becomes binary. f and esc are halved until esc <= 1, with f
    // rounding up. For example, f 10 and esc 6 become 5 and 3, then 3 and 1. The array is freed
    // and the state moves into bytes 2-7.
    if (count == 1) {
      uint8_t symbol = Symbol(states);
      int f = Frequency(states);
      uint32_t link = Link(states);
      do {
        f -= f / 2;
        esc /= 2;
      } while (esc > 1);
      arena.ReleaseUnits(states, (oldCount + 1) / 2);
      SetState(SingleState(x), symbol, uint8_t(f), link);
      found = SingleState(x);
      return;
    }
  }
  // The total gets half the escape mass rounded up, for example 3 for an esc of 5.
  total += esc - esc / 2;
  SetFrequencyTotal(x, uint32_t(total));
  int count = int(StateCount(x));
  // States use (count + 1) / 2 units, so going from 7 to 5 states keeps 4 units versus 3 and needs
  // a shrink. ShrinkBlock may move the array, and found is reread from it.
  if ((oldCount + 1) / 2 != (count + 1) / 2) SetStates(x, arena.ShrinkBlock(states, (oldCount + 1) / 2, (count + 1) / 2));
  found = States(x);
}

void PpmContextModel::LearnSymbol() {
  // found's fields are copied first, because growing arrays below may move the state they live in.
  uint8_t fsSymbol = Symbol(found);
  uint32_t fsFrequency = Frequency(found);
  uint32_t fsLink = Link(found);
  uint32_t p = 0;
  uint32_t parent = Parent(current);
  // The parent's state for the symbol is raised by 2 (up to 115) or, in a binary parent, by 1 (up
  // to 32). It is also moved one place forward if it ties or beats its predecessor.
  if (fsFrequency < 31 && parent != 0 && IsContext(parent)) {
    if (StateCount(parent) != 1) {
      p = FindState(parent, fsSymbol);
      if (p != 0) {
        if (p != States(parent) && Frequency(p) >= Frequency(p - 6)) {
          SwapStates(p, p - 6);
          p -= 6;
        }
        if (Frequency(p) < 115) {
          Frequency(p) = uint8_t(Frequency(p) + 2);
          SetFrequencyTotal(parent, FrequencyTotal(parent) + 2);
        }
      }
    } else {
      p = SingleState(parent);
      if (Frequency(p) < 32) ++Frequency(p);
    }
  }
  // At the deepest order no text byte is written; child contexts are built at once, and found
  // links to the result.
  if (orderDrop == 0) {
    uint32_t child = BuildChildContexts(true, p);
    if (child == 0) return Restart();
    SetLink(found, child);
    current = top = child;
    return;
  }
  // The text area grows upward one byte per learned symbol, and successor is the position just
  // past it. Reaching zoneFloor means memory ran out.
  arena.base[arena.textTop++] = fsSymbol;
  uint32_t successor = arena.textTop;
  if (arena.textTop >= arena.zoneFloor) return Restart();
  if (fsLink != 0) {
    // A link at or below textTop is a text position, not a context, so its contexts are built now.
    if (fsLink <= arena.textTop) {
      fsLink = BuildChildContexts(false, p);
      if (fsLink == 0) return Restart();
    }
    // When orderDrop reaches 0, the new states link straight to the child context, and if top
    // differs from current the text byte just written is withdrawn.
    if (--orderDrop == 0) {
      successor = fsLink;
      if (top != current) --arena.textTop;
    }
  } else {
    // found had no successor, so it now points at the text, and the next step codes from current
    // itself.
    SetLink(found, successor);
    fsLink = current;
  }
  uint32_t ns = StateCount(current);
  // s0 is current's total less one per state and less found's extra frequency. For example, total
  // 40, 5 states and fsFrequency 10 give 26.
  uint32_t s0 = FrequencyTotal(current) - ns - (fsFrequency - 1);
  int guard = 0;
  for (uint32_t x = top; x != current; x = Parent(x)) {
    if (!IsContext(x) || ++guard > kChainCapacity) return Restart();
    uint32_t count = StateCount(x);
    if (count != 1) {
      // An even count fills whole units, so one more state needs count / 2 + 1 units. For example,
      // 4 states in 2 units grow to 3 units.
      if ((count & 1) == 0) {
        uint32_t grown = arena.GrowBlock(States(x), int(count / 2));
        if (grown == 0) return Restart();
        SetStates(x, grown);
      }
      uint32_t t = FrequencyTotal(x);
      // For example, count 2, ns 10 and t 12 add 1 (4 < 10) plus 2 (8 <= 10 and 12 <= 16), so the
      // total gains 3.
      t += (2 * count < ns ? 1 : 0) + 2 * (4 * count <= ns && t <= 8 * count ? 1 : 0);
      SetFrequencyTotal(x, t);
    } else {
      uint32_t a = arena.TakeUnits(1);
      if (a == 0) return Restart();
      uint32_t single = SingleState(x);
      uint8_t symbol = Symbol(single);
      uint32_t f = Frequency(single);
      uint32_t link = Link(single);
      // A binary context turning into a two-state array doubles its state's frequency, giving 120
      // from 30 upward; both states fit in the one new unit.
      f = f < 30 ? 2 * f : 120;
      SetState(a, symbol, uint8_t(f), link);
      SetStates(x, a);
      SetFrequencyTotal(x, f + uint32_t(newStateEscape) + (ns > 3 ? 1 : 0));
    }
    uint32_t t = FrequencyTotal(x);
    // The new state's frequency comes from found's share scaled against s0 + t: 1 to 3 when cf < 6
    // sf, else 4 to 7. For example, fsFrequency 10, t 20 and s0 26 give cf 520 against sf 46, so
    // cf becomes 5 and the total gains 5.
    uint32_t cf = 2 * fsFrequency * (t + 6);
    uint32_t sf = s0 + t;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      t += 3;
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      t += cf;
    }
    SetFrequencyTotal(x, t);
    SetState(States(x) + 6 * count, fsSymbol, uint8_t(cf), successor);
    SetStateCount(x, count + 1);
  }
  top = current = fsLink;
}

// The walk goes up from current's parent, collecting the states of the symbol whose link still
// equals found's text position. It stops at the first state with another link, whose link is the
// context to hang new contexts from.
uint32_t PpmContextModel::BuildChildContexts(bool skip, uint32_t p1) {
  uint32_t x = current;
  uint32_t up = Link(found);
  uint8_t symbol = Symbol(found);
  uint32_t chain[kChainCapacity];
  int n = 0;
  if (!skip) chain[n++] = found;
  if (skip || Parent(x) != 0) {
    uint32_t p;
    // p1 is the parent's state already found by LearnSymbol, which saves a search.
    if (p1 != 0) {
      p = p1;
      x = Parent(x);
    } else {
      x = Parent(x);
      if (!IsContext(x)) return 0;
      p = FindState(x, symbol);
    }
    for (;;) {
      if (p == 0) return 0;
      if (Link(p) != up) {
        x = Link(p);
        break;
      }
      if (n == kChainCapacity) return 0;
      chain[n++] = p;
      if (Parent(x) == 0) break;
      x = Parent(x);
      if (!IsContext(x)) return 0;
      p = FindState(x, symbol);
    }
  }
  if (n == 0) return x;
  if (up >= arena.arenaLimit) return 0;
  // The new contexts predict the text byte that followed the symbol, and their successor is the
  // next text position.
  uint8_t newSymbol = arena.base[up];
  uint32_t newLink = up + 1;
  uint32_t newFrequency;
  if (StateCount(x) != 1) {
    if (x <= arena.textTop) return 0;
    uint32_t s = FindState(x, newSymbol);
    if (s == 0) return 0;
    int32_t cf = int32_t(Frequency(s)) - 1;
    int32_t s0 = int32_t(FrequencyTotal(x)) - int32_t(StateCount(x)) - cf;
    // cf is x's frequency for that byte less 1, and s0 the rest. When 2cf <= s0 the estimate is 1
    // or 2; otherwise it is 1 + (2cf + 3s0 - 1) / (2s0). For example, cf 9 and s0 6 give 1 + 35 /
    // 12 = 3.
    if (2 * cf <= s0) {
      newFrequency = 1 + (5 * cf > s0 ? 1 : 0);
    } else {
      if (s0 < 1) s0 = 1;  // never in a model the format can build; keeps the division defined
      newFrequency = 1 + uint32_t((2 * cf + 3 * s0 - 1) / (2 * s0));
    }
  } else {
    newFrequency = Frequency(SingleState(x));
  }
  // The contexts are built from the shortest collected order to the longest, each the parent of
  // the next. The last one built is the child of chain[0] and is returned.
  for (int i = n - 1; i >= 0; --i) {
    uint32_t c = arena.TakeContextUnit();
    if (c == 0) return 0;
    SetStateCount(c, 1);
    SetState(SingleState(c), newSymbol, uint8_t(newFrequency), newLink);
    Store32(c + 8, x);
    SetLink(chain[i], c);
    x = c;
  }
  return x;
}
