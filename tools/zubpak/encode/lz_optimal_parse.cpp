// The price-based parse of levels 4 and 5: over a segment of the data, the
// path of literals and matches of each kind that takes the fewest bits, each
// symbol priced at the length its code had in the recent tokens (at level 5,
// a second time at the lengths of the first path's own symbols); and the
// binary trees that find its matches.
#include <algorithm>
#include <cstring>

#include "zubpak/encode/lz_codes.h"
#include "zubpak/encode/lz_compressor.h"

namespace {

constexpr int kOptimalSegment = 2048;
constexpr uint32_t kMaxLength = 257;
constexpr uint32_t kInfinity = 0xFFFFFFFF;
constexpr size_t kPriceTokens = 1 << 12;  // prices are renewed after this many tokens
constexpr int kPassSegments = 16;         // level 5: segments parsed twice as one stretch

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

// Bits of the symbols at the code lengths fitted to their counts.
uint64_t FittedBits(const uint32_t* counts) {
  uint8_t lengths[kTableLengths];
  BuildSetLengths(counts, lengths);
  return CodedBits(counts, lengths, kTableLengths);
}

int64_t StepLength(const Node& n) {
  if (n.length == 0) return 1;
  return int64_t(n.length) + (n.length2 != 0 ? 1 + int64_t(n.length2) : 0);
}

}  // namespace

uint32_t LzCompressor::ExtraBits(const Token& t) {
  switch (t.kind) {
    case kShort: return kShortBits[ShortIndex(t.distance)];
    case kCached: return kLengthBits[LzStreamWriter::LengthSlot(t.length - 2u)];
    case kLong: {
      int ds = LzStreamWriter::DistanceSlot(t.distance);
      uint32_t dbits = kDistanceSlots.bits[ds];
      if (dbits > 0 && uint32_t(ds) >= kLowCodedSlot) dbits -= kLowDistanceBits;
      return kLengthBits[LzStreamWriter::LengthSlot(t.length - MinLongLength(t.distance))] + dbits;
    }
    default: return 0;
  }
}

void LzCompressor::PricesFromCounts(const uint32_t* symbolCounts, uint8_t* prices) {
  uint32_t counts[kTableLengths];
  // Every symbol gets a code: one that was not used lately is priced long,
  // not forbidden.
  for (int i = 0; i < kTableLengths; ++i) counts[i] = 2 * symbolCounts[i] + 1;
  BuildSetLengths(counts, prices);
}

void LzCompressor::UpdatePrices() {
  PricesFromCounts(priceCounts_, prices_);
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

namespace {
// The nodes of the segment being priced (one set per thread: compressors run
// on several threads, each segment is priced and walked in one call).
thread_local std::vector<Node> tNodes;
}  // namespace

int64_t LzCompressor::PriceSegment(int64_t base, const uint8_t* P, const PathState& state, Pass pass, size_t replay) {
  const int64_t end = dataStart_ + int64_t(data_.size());
  std::vector<Node>& nodes = tNodes;
  std::vector<std::pair<uint32_t, uint32_t>> found;
  // A step from the segment's last position may reach two matches and a
  // literal further.
  nodes.resize(kOptimalSegment + 2 * kMaxLength + 2);
  auto mainPrice = [&](uint32_t symbol) { return uint32_t(P[kMainOffset + symbol]); };
  for (auto& n : nodes) n.price = kInfinity;
  Node& first = nodes[0];
  first.price = 0;
  memcpy(first.cache, state.cache, sizeof first.cache);
  first.lastDistance = state.lastDistance;
  first.lastLength = state.lastLength;
  const PassRecord::Segment* replayed = pass == Pass::kReplay ? &record_.segments[replay] : nullptr;
  int64_t stop = std::min<int64_t>(kOptimalSegment, end - base);  // the segment ends here
  int64_t looked = stop;                                          // positions looked at
  if (replayed != nullptr) {
    stop = replayed->stop;
    looked = replayed->looked;
  }
  for (int64_t i = 0; i < looked; ++i) {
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
    uint32_t longest = 0, longestDistance = 0;
    uint32_t shortDistance = 0;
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
        if (len > longest) {
          longest = len;
          longestDistance = d;
        }
        uint32_t head = at.price + mainPrice(kSymbolCached + uint32_t(k));
        for (uint32_t l = 2; l <= len; ++l) {
          int slot = LzStreamWriter::LengthSlot(l - 2);
          relax(i + l, head + P[kRepeatOffset + slot] + kLengthBits[slot], l, d, k);
        }
        int slot = LzStreamWriter::LengthSlot(len - 2);
        relaxThenRepeat(len, d, k, head + P[kRepeatOffset + slot] + kLengthBits[slot]);
      }
      // A short match.
      if (pass == Pass::kReplay) {
        shortDistance = record_.shortDistance[record_.looked + size_t(i)];
      } else {
        int64_t c = Recall(head2_[uint32_t(At(pos)[0]) << 8 | At(pos)[1]], pos);
        if (c >= dataStart_ && c < pos && pos - c <= 256 && pos - c <= history &&
            MatchLength(pos, uint32_t(pos - c), 2) == 2)
          shortDistance = uint32_t(pos - c);
      }
      if (shortDistance != 0) {
        int s = ShortIndex(shortDistance);
        relax(i + 2, at.price + mainPrice(kSymbolShort + uint32_t(s)) + kShortBits[s], 2, shortDistance, -1);
      }
    }
    // Long matches from the trees (or as the first pass found them), every
    // length each one allows.
    const std::pair<uint32_t, uint32_t>* matchesBegin = nullptr;
    const std::pair<uint32_t, uint32_t>* matchesEnd = nullptr;
    if (pass == Pass::kReplay) {
      const size_t at = record_.looked + size_t(i);
      matchesBegin = record_.matches.data() + record_.firstMatch[at];
      matchesEnd = record_.matches.data() + record_.firstMatch[at + 1];
    } else {
      TreeStep(pos, end, &found);
      matchesBegin = found.data();
      matchesEnd = matchesBegin + found.size();
    }
    uint32_t from = kLongMatchMin;
    for (const auto* f = matchesBegin; f != matchesEnd; ++f) {
      const auto [len, d] = *f;
      if (len > longest) {
        longest = len;
        longestDistance = d;
      }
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
    if (pass == Pass::kReplay) continue;  // the first pass decided where the segment ends
    // A long enough match ends the segment: take the best way to its end. The
    // second pass must be able to get there whatever its distance cache
    // holds, so a cached match that ends it is kept as a long one too.
    const bool ends = longest >= uint32_t(niceLength_) || (i + int64_t(longest) > stop && longest >= 32);
    if (pass == Pass::kRecord) {
      record_.shortDistance.push_back(shortDistance);
      record_.matches.insert(record_.matches.end(), found.begin(), found.end());
      if (ends && (found.empty() || found.back().first < longest))
        record_.matches.push_back({longest, longestDistance});
      record_.firstMatch.push_back(uint32_t(record_.matches.size()));
    }
    if (ends) {
      stop = i + longest;
      looked = i + 1;
      for (int64_t k = i + 1; k < stop; ++k) Insert(base + k);
      break;
    }
  }
  if (pass == Pass::kRecord) record_.segments.push_back({looked, stop});
  if (pass == Pass::kReplay) record_.looked += size_t(looked);
  return stop;
}

void LzCompressor::PathSteps(int64_t stop, std::vector<std::pair<int64_t, Match>>* steps) const {
  const std::vector<Node>& nodes = tNodes;
  std::vector<int64_t> ends;
  for (int64_t k = stop; k > 0;) {
    ends.push_back(k);
    k -= StepLength(nodes[size_t(k)]);
  }
  steps->clear();
  for (size_t s = ends.size(); s-- > 0;) {
    const Node& n = nodes[size_t(ends[s])];
    int64_t start = ends[s] - StepLength(n);
    Match m;
    m.length = n.length;
    m.distance = n.distance;
    m.cacheIndex = n.cacheIndex;
    steps->push_back({start, m});
    if (n.length2 == 0) continue;
    int64_t literal = start + int64_t(n.length);
    steps->push_back({literal, Match{}});
    m.length = n.length2;
    m.cacheIndex = 0;
    steps->push_back({literal + 1, m});
  }
}

void LzCompressor::ParseOptimal(int64_t until, bool entryEnds) {
  std::vector<std::pair<int64_t, Match>> steps;
  auto emitPath = [&](int64_t base, int64_t stop) {
    PathSteps(stop, &steps);
    for (const auto& [start, m] : steps) Emit(m, base + start);
    pos_ = base + stop;
  };
  if (!twoPass_) {
    while (pos_ < until && (entryEnds || pos_ + kOptimalSegment <= until)) {
      if (tokensSincePrices_ >= kPriceTokens) UpdatePrices();
      const int64_t base = pos_;
      emitPath(base, PriceSegment(base, prices_, State(), Pass::kLive, 0));
    }
    return;
  }
  // Two passes over each stretch of kPassSegments segments. The first prices
  // with the recent tokens' code lengths, finds the matches (kept for the
  // second) and counts the symbols of its path; the second prices with the
  // code lengths those counts give, close to the tables the stretch's block
  // will be coded with. Where the statistics move within the stretch those
  // lengths fit neither part, so the path that takes fewer bits at the code
  // lengths fitted to its own symbols is the one emitted. A stretch starts
  // only where the data holds all of it unless the entry ends, so the parse
  // does not depend on how the data was fed.
  constexpr int64_t kStretchSpan = kPassSegments * (kOptimalSegment + kMaxLength);
  std::vector<std::pair<int64_t, Match>> paths[2];
  while (pos_ < until && (entryEnds || pos_ + kStretchSpan <= until)) {
    if (tokensSincePrices_ >= kPriceTokens) UpdatePrices();
    record_.firstMatch.assign(1, 0);
    record_.matches.clear();
    record_.shortDistance.clear();
    record_.segments.clear();
    record_.looked = 0;
    uint32_t counts[2][kTableLengths] = {};
    uint64_t bits[2] = {};
    uint8_t prices[kTableLengths];
    for (int pass = 0; pass < 2; ++pass) {
      paths[pass].clear();
      PathState state = State();
      int64_t pos = pos_;
      const size_t segments = pass == 0 ? size_t(kPassSegments) : record_.segments.size();
      // The first pass also stops where the kept matches reach their limit.
      auto more = [&] { return pass == 1 || (pos < until && record_.matches.size() < maxKeptMatches_); };
      for (size_t s = 0; s < segments && more(); ++s) {
        const int64_t stop = pass == 0 ? PriceSegment(pos, prices_, state, Pass::kRecord, 0)
                                       : PriceSegment(pos, prices, state, Pass::kReplay, s);
        PathSteps(stop, &steps);
        for (const auto& [start, m] : steps) {
          const Token t = TokenOf(m, pos + start);
          CountTokenAndLowBits(t, counts[pass]);
          bits[pass] += ExtraBits(t);
          paths[pass].push_back({pos + start, m});
        }
        const Node& last = tNodes[size_t(stop)];
        memcpy(state.cache, last.cache, sizeof state.cache);
        state.lastDistance = last.lastDistance;
        state.lastLength = last.lastLength;
        pos += stop;
      }
      if (pass == 0) PricesFromCounts(counts[0], prices);
      bits[pass] += FittedBits(counts[pass]);
    }
    const int chosen = bits[1] <= bits[0] ? 1 : 0;
    for (const auto& [at, m] : paths[chosen]) Emit(m, at);
    int64_t stretchEnd = pos_;
    for (const auto& segment : record_.segments) stretchEnd += segment.stop;
    pos_ = stretchEnd;
  }
}
