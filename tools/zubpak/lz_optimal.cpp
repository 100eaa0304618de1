// The price-based parse of levels 4 and 5: over a segment of the data, the
// path of literals and matches of each kind that takes the fewest bits, each
// symbol priced at the length its code had in the recent tokens; and the
// binary trees that find its matches.
#include <algorithm>
#include <cstring>

#include "zubpak/lz_codes.h"
#include "zubpak/lz_encoder.h"

namespace {

constexpr int kOptimalSegment = 2048;
constexpr uint32_t kMaxLength = 257;
constexpr uint32_t kInfinity = 0xFFFFFFFF;
constexpr size_t kPriceTokens = 1 << 12;  // prices are renewed after this many tokens

uint32_t MinLongLength(uint32_t distance) { return kLongMatchMin + DistanceLengthBonus(distance); }

int ShortIndex(uint32_t distance) {
  int i = 7;
  while (kShortBase[i] > distance - 1) --i;
  return i;
}

// One position of the segment: the cheapest way there and the decoder's
// distance state after it.
struct Node {
  uint32_t price = kInfinity;
  uint32_t length = 0;  // of the step that ends here (0: a literal)
  uint32_t distance = 0;
  int cacheIndex = -1;  // as in Match
  // Not 0: the match is followed by a literal and a match of this length at
  // the same distance (from the cache's front), all three one step.
  uint32_t length2 = 0;
  uint32_t cache[4];
  uint32_t lastDistance, lastLength;
};

int64_t StepLength(const Node& n) {
  if (n.length == 0) return 1;
  return int64_t(n.length) + (n.length2 != 0 ? 1 + int64_t(n.length2) : 0);
}

}  // namespace

void LzCompressor::UpdatePrices() {
  uint32_t counts[kTableLengths];
  // Every symbol gets a code: one that was not used lately is priced long,
  // not forbidden.
  for (int i = 0; i < kTableLengths; ++i) counts[i] = 2 * priceCounts_[i] + 1;
  uint8_t lengths[kTableLengths];
  BuildCodeLengths(counts + kMainOffset, kMainSymbols, 15, lengths + kMainOffset);
  BuildCodeLengths(counts + kDistanceOffset, kDistanceSymbols, 15, lengths + kDistanceOffset);
  BuildCodeLengths(counts + kLowDistanceOffset, kLowDistanceSymbols, 15, lengths + kLowDistanceOffset);
  BuildCodeLengths(counts + kRepeatOffset, kRepeatSymbols, 15, lengths + kRepeatOffset);
  memcpy(prices_, lengths, sizeof prices_);
  for (uint32_t& c : priceCounts_) c >>= 1;  // the older half counts less
  tokensSincePrices_ = 0;
}

void LzCompressor::TreeStep(int64_t pos, int64_t end, std::vector<std::pair<uint32_t, uint32_t>>* found) {
  if (found != nullptr) found->clear();
  const int64_t avail = end - pos;
  if (avail < 2) return;
  const uint8_t* p = At(pos);
  head2_[uint32_t(p[0]) << 8 | p[1]] = Keep(pos);
  if (avail < 3) return;
  const uint32_t limit = uint32_t(std::min<int64_t>(avail, kMaxLength));
  const int64_t lowest = std::max(pos - std::min<int64_t>(pos - chainStart_, kWindowSize - 1), dataStart_);
  uint32_t& head = head_[size_t(((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> 12)];
  int64_t c = Recall(head, pos);
  head = Keep(pos);
  // The new root takes the older positions apart: those ordered before it
  // hang on its left, those after it on its right. smaller and larger are the
  // links still to be filled on either side, smallerLen and largerLen how many
  // bytes the positions on that side share with pos at least.
  uint32_t* smaller = &tree_[2 * (size_t(pos) & kWindowMask)];
  uint32_t* larger = smaller + 1;
  uint32_t smallerLen = 0, largerLen = 0, best = 2;
  for (int depth = chainDepth_; depth > 0 && c >= lowest && c < pos; --depth) {
    uint32_t* node = &tree_[2 * (size_t(c) & kWindowMask)];
    const uint8_t* q = At(c);
    uint32_t len = std::min(smallerLen, largerLen);
    while (len + 8 <= limit) {
      uint64_t x, y;
      memcpy(&x, p + len, 8);
      memcpy(&y, q + len, 8);
      if (x != y) {
        len += uint32_t(__builtin_ctzll(x ^ y) >> 3);
        break;
      }
      len += 8;
    }
    if (len + 8 > limit)
      while (len < limit && p[len] == q[len]) ++len;
    if (len > best && found != nullptr) {
      // Counted from the start again: a tree left behind by data more than
      // 4 GB back may order positions wrongly, and the match must be exact.
      uint32_t d = uint32_t(pos - c);
      uint32_t exact = MatchLength(pos, d, limit);
      if (exact > best && exact >= MinLongLength(d)) {
        best = exact;
        found->push_back({exact, d});
      }
    }
    if (len >= limit) {
      // As long as pos can see: c leaves the tree, pos takes its place.
      *smaller = node[0];
      *larger = node[1];
      return;
    }
    int64_t next;
    if (q[len] < p[len]) {
      *smaller = Keep(c);
      smaller = node + 1;
      smallerLen = len;
      next = Recall(*smaller, pos);
    } else {
      *larger = Keep(c);
      larger = node;
      largerLen = len;
      next = Recall(*larger, pos);
    }
    if (next >= c) break;
    c = next;
  }
  *smaller = 0;
  *larger = 0;
}

void LzCompressor::ParseOptimal(int64_t until, bool entryEnds) {
  const int64_t end = dataStart_ + int64_t(data_.size());
  static thread_local std::vector<Node> nodes;
  std::vector<std::pair<uint32_t, uint32_t>> found;
  // A step from the segment's last position may reach two matches and a
  // literal further.
  nodes.resize(kOptimalSegment + 2 * kMaxLength + 2);
  while (pos_ < until && (entryEnds || pos_ + kOptimalSegment <= until)) {
    const int64_t base = pos_;
    int64_t segment = std::min<int64_t>(kOptimalSegment, end - base);
    if (tokensSincePrices_ >= kPriceTokens) UpdatePrices();
    const uint8_t* P = prices_;
    auto mainPrice = [&](uint32_t symbol) { return uint32_t(P[kMainOffset + symbol]); };
    for (auto& n : nodes) n.price = kInfinity;
    Node& first = nodes[0];
    first.price = 0;
    memcpy(first.cache, cache_, sizeof cache_);
    first.lastDistance = lastDistance_;
    first.lastLength = lastLength_;
    int64_t stop = segment;  // the segment ends here
    for (int64_t i = 0; i < stop; ++i) {
      const int64_t pos = base + i;
      const Node& at = nodes[size_t(i)];
      const uint32_t limit = uint32_t(std::min<int64_t>(end - pos, kMaxLength));
      const int64_t history = std::min<int64_t>(pos - chainStart_, kWindowSize - 1);
      auto relax = [&](int64_t to, uint32_t price, uint32_t length, uint32_t distance, int cacheIndex,
                       uint32_t length2 = 0) {
        Node& n = nodes[size_t(to)];
        if (price >= n.price) return;
        n.price = price;
        n.length = length;
        n.distance = distance;
        n.cacheIndex = cacheIndex;
        n.length2 = length2;
        // The distance state after the step, as Emit keeps it.
        memcpy(n.cache, at.cache, sizeof n.cache);
        n.lastDistance = at.lastDistance;
        n.lastLength = at.lastLength;
        if (length == 0 || cacheIndex == 4) return;
        int from = cacheIndex >= 0 ? cacheIndex : 3;
        for (int k = from; k > 0; --k) n.cache[k] = n.cache[k - 1];
        n.cache[0] = distance;
        n.lastDistance = distance;
        n.lastLength = length2 != 0 ? length2 : length;
      };
      // After a match of length len at distance d (then the cache's front), a
      // literal and the rest of what repeats at d: the cheapest arrival at the
      // end of such a run may not hold d in its cache, so it is tried as one
      // step.
      auto relaxThenRepeat = [&](uint32_t len, uint32_t d, int cacheIndex, uint32_t matchPrice) {
        int64_t next = pos + int64_t(len) + 1;
        if (next + 2 > end) return;
        uint32_t len2 = MatchLength(next, d, uint32_t(std::min<int64_t>(end - next, kMaxLength)));
        if (len2 < 2) return;
        int slot = LzStreamWriter::LengthSlot(len2 - 2);
        relax(i + int64_t(len) + 1 + int64_t(len2),
              matchPrice + mainPrice(*At(pos + int64_t(len))) + mainPrice(kSymbolCached) + P[kRepeatOffset + slot] +
                  kLengthBits[slot],
              len, d, cacheIndex, len2);
      };
      // A literal.
      relax(i + 1, at.price + mainPrice(*At(pos)), 0, 0, -1);
      uint32_t longest = 0;
      if (limit >= 2) {
        // The repeat of the last match.
        if (at.lastLength >= 2 && at.lastDistance <= history && at.lastLength <= limit &&
            MatchLength(pos, at.lastDistance, at.lastLength) == at.lastLength)
          relax(i + int64_t(at.lastLength), at.price + mainPrice(kSymbolRepeatLast), at.lastLength, at.lastDistance, 4);
        // The cached distances, at every length.
        for (int k = 0; k < 4; ++k) {
          uint32_t d = at.cache[k];
          if (d == 0 || d > history) continue;
          uint32_t len = MatchLength(pos, d, limit);
          if (len < 2) continue;
          longest = std::max(longest, len);
          uint32_t head = at.price + mainPrice(kSymbolCached + uint32_t(k));
          for (uint32_t l = 2; l <= len; ++l) {
            int slot = LzStreamWriter::LengthSlot(l - 2);
            relax(i + l, head + P[kRepeatOffset + slot] + kLengthBits[slot], l, d, k);
          }
          int slot = LzStreamWriter::LengthSlot(len - 2);
          relaxThenRepeat(len, d, k, head + P[kRepeatOffset + slot] + kLengthBits[slot]);
        }
        // A short match.
        int64_t c = Recall(head2_[uint32_t(At(pos)[0]) << 8 | At(pos)[1]], pos);
        if (c >= dataStart_ && c < pos && pos - c <= 256 && pos - c <= history) {
          uint32_t d = uint32_t(pos - c);
          if (MatchLength(pos, d, 2) == 2) {
            int s = ShortIndex(d);
            relax(i + 2, at.price + mainPrice(kSymbolShort + uint32_t(s)) + kShortBits[s], 2, d, -1);
          }
        }
      }
      // Long matches from the trees, every length each one allows.
      TreeStep(pos, end, &found);
      uint32_t from = kLongMatchMin;
      for (const auto& [len, d] : found) {
        longest = std::max(longest, len);
        int ds = LzStreamWriter::DistanceSlot(d);
        uint32_t dbits = kDistanceSlots.bits[ds];
        uint32_t distPrice = P[kDistanceOffset + ds];
        if (dbits > 0 && uint32_t(ds) >= kLowCodedSlot)
          distPrice += dbits - kLowDistanceBits + P[kLowDistanceOffset + ((d - 1) & 15)];
        else
          distPrice += dbits;
        uint32_t minLen = std::max(from, MinLongLength(d));
        for (uint32_t l = minLen; l <= len; ++l) {
          int slot = LzStreamWriter::LengthSlot(l - MinLongLength(d));
          relax(i + l, at.price + mainPrice(kSymbolLong + uint32_t(slot)) + kLengthBits[slot] + distPrice, l, d, -1);
        }
        int slot = LzStreamWriter::LengthSlot(len - MinLongLength(d));
        relaxThenRepeat(len, d, -1, at.price + mainPrice(kSymbolLong + uint32_t(slot)) + kLengthBits[slot] + distPrice);
        from = len + 1;
      }
      // A long enough match ends the segment: take the best way to its end.
      if (longest >= uint32_t(niceLength_) || (i + int64_t(longest) > stop && longest >= 32)) {
        stop = i + longest;
        for (int64_t k = i + 1; k < stop; ++k) Insert(base + k);
        break;
      }
    }
    // The path back from the end, then its steps in order.
    std::vector<int64_t> steps;
    for (int64_t k = stop; k > 0;) {
      steps.push_back(k);
      k -= StepLength(nodes[size_t(k)]);
    }
    for (size_t s = steps.size(); s-- > 0;) {
      const Node& n = nodes[size_t(steps[s])];
      int64_t start = steps[s] - StepLength(n);
      Match m;
      m.length = n.length;
      m.distance = n.distance;
      m.cacheIndex = n.cacheIndex;
      Emit(m, base + start);
      if (n.length2 == 0) continue;
      int64_t literal = start + int64_t(n.length);
      Emit(Match{}, base + literal);
      m.length = n.length2;
      m.cacheIndex = 0;
      Emit(m, base + literal + 1);
    }
    pos_ = base + stop;
  }
}
