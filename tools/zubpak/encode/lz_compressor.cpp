// The compressor: match finding, the parse and the blocks with their tables.
#include "zubpak/encode/lz_compressor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zubpak/encode/lz_codes.h"

namespace {

constexpr int kHashBits = 20;
constexpr size_t kBlockTokens = 1 << 16;      // fixed blocks
constexpr size_t kChunkTokens = 1 << 12;      // the step of the split decision
constexpr size_t kMaxBlockTokens = 1 << 18;   // a split block ends here at the latest
constexpr size_t kMinTailTokens = 1 << 10;    // a shorter tail of an entry joins the open block
constexpr uint32_t kMaxDistance = kWindowSize - 1;
constexpr uint32_t kMaxLength = 257;  // fits every kind: long matches reach 258, cached ones 257
// A piece of data is parsed up to where a match from a position that the parse
// may still look at (one inside the last match of a segment, at most) could
// reach past it; the rest waits for the next piece.
constexpr int64_t kLookahead = 2 * kMaxLength + 8;
constexpr size_t kFeedStep = 1 << 20;  // history is dropped in steps this large

uint32_t Hash3(const uint8_t* p) {
  return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - kHashBits);
}
uint32_t Hash2(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The copy length a long match of this distance needs at least.
uint32_t MinLongLength(uint32_t distance) { return kLongMatchMin + DistanceLengthBonus(distance); }

// Rough bit costs of each kind, against about 8 bits for a literal.
int LongCost(uint32_t length, uint32_t distance) {
  uint32_t code = length - MinLongLength(distance);
  return 12 + kLengthBits[LzStreamWriter::LengthSlot(code)] + kDistanceSlots.bits[LzStreamWriter::DistanceSlot(distance)];
}
int CachedCost(int index, uint32_t length) { return 10 + index + kLengthBits[LzStreamWriter::LengthSlot(length - 2)]; }

// The short-match symbol of a distance 1..256.
int ShortIndex(uint32_t distance) {
  int i = 7;
  while (kShortBase[i] > distance - 1) --i;
  return i;
}

// Bits of the symbols (extra bits left out: they do not depend on the tables)
// with the best lengths for these counts.
uint64_t FreshCost(const uint32_t* counts, uint8_t* lengths) {
  BuildSetLengths(counts, lengths);
  return CodedBits(counts, lengths, kTableLengths);
}

// Chain depth, the length that ends a search, and the length below which the
// next position is tried before a match is taken (0: greedy).
// Levels 4-5 (the priced parse) search binary trees instead of chains, as deep
// as the chain depth says; a match of the nice length ends their segment.
struct LevelParams {
  int chain, nice, lazy;
};
constexpr LevelParams kLevels[6] = {{4, 24, 0},   {4, 24, 0},    {8, 48, 0},
                                    {16, 64, 24}, {16, 64, 0}, {96, 257, 0}};  // 4-5: priced parse

}  // namespace

LzCompressor::LzCompressor(int level) {
  level = std::clamp(level, 1, 5);
  chainDepth_ = kLevels[level].chain;
  niceLength_ = kLevels[level].nice;
  lazyLimit_ = kLevels[level].lazy;
  head_.assign(size_t(1) << kHashBits, 0);
  if (level >= 4) tree_.assign(size_t(2) * kWindowSize, 0);
  else prev_.assign(kWindowSize, 0);
  head2_.assign(65536, 0);
  splitBlocks_ = level >= 3;
  optimal_ = level >= 4;
  twoPass_ = level >= 5;
  Reset();
}

LzCompressor::~LzCompressor() = default;

void LzCompressor::Reset() {
  int64_t pos = dataStart_ + int64_t(data_.size());
  data_.clear();
  dataStart_ = chainStart_ = pos;
  std::fill(head_.begin(), head_.end(), 0);
  std::fill(head2_.begin(), head2_.end(), 0);
  memset(cache_, 0, sizeof cache_);
  lastDistance_ = lastLength_ = 0;
  tablesValid_ = false;
  memset(priceCounts_, 0, sizeof priceCounts_);
  UpdatePrices();
}

void LzCompressor::Insert(int64_t pos) {
  int64_t end = dataStart_ + int64_t(data_.size());
  if (!tree_.empty()) {
    TreeStep(pos, end, nullptr);
    return;
  }
  if (pos + 1 >= end) return;
  const uint8_t* p = At(pos);
  head2_[Hash2(p)] = Keep(pos);
  if (pos + 2 >= end) return;
  uint32_t h = Hash3(p);
  prev_[size_t(pos) & kWindowMask] = head_[h];
  head_[h] = Keep(pos);
}

uint32_t LzCompressor::MatchLength(int64_t pos, uint32_t distance, uint32_t limit) const {
  const uint8_t* a = At(pos);
  const uint8_t* b = a - distance;
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

LzCompressor::Match LzCompressor::BestAt(int64_t pos, int64_t end) {
  Match best;
  int64_t avail = end - pos;
  if (avail < 2) return best;
  uint32_t limit = uint32_t(std::min<int64_t>(avail, kMaxLength));
  int64_t history = std::min<int64_t>(pos - chainStart_, kMaxDistance);

  // The distances the decoder holds cost the least.
  if (lastLength_ >= 2 && lastDistance_ <= history && lastLength_ <= limit &&
      MatchLength(pos, lastDistance_, lastLength_) == lastLength_) {
    best.length = lastLength_;
    best.distance = lastDistance_;
    best.cacheIndex = 4;  // the repeat of the last match
    best.savings = int(8 * lastLength_) - 7;
  }
  for (int i = 0; i < 4; ++i) {
    uint32_t d = cache_[i];
    if (d == 0 || d > history) continue;
    uint32_t len = MatchLength(pos, d, limit);
    if (len < 2) continue;
    int savings = int(8 * len) - CachedCost(i, len);
    if (savings > best.savings) best = {len, d, i, savings};
  }

  if (avail >= 3) {
    const uint8_t* p = At(pos);
    int64_t lowest = std::max(pos - history, dataStart_);
    int64_t c = Recall(head_[Hash3(p)], pos);
    uint32_t bestLen = 2, bestDist = 0;
    for (int depth = chainDepth_; c >= lowest && c < pos && depth > 0; --depth) {
      if (bestLen >= limit) break;
      uint32_t d = uint32_t(pos - c);
      if (At(c)[bestLen] == p[bestLen]) {
        uint32_t len = MatchLength(pos, d, limit);
        if (len > bestLen && len >= MinLongLength(d)) {
          bestLen = len;
          bestDist = d;
          if (len >= uint32_t(niceLength_) || len >= limit) break;
          if (len >= 32 && depth > 8) depth /= 4;  // good enough: look less far
        }
      }
      int64_t next = Recall(prev_[size_t(c) & kWindowMask], pos);
      if (next >= c) break;
      c = next;
    }
    if (bestDist != 0) {
      int savings = int(8 * bestLen) - LongCost(bestLen, bestDist);
      if (savings > best.savings) best = {bestLen, bestDist, -1, savings};
    }
  }
  if (best.length == 0) {
    int64_t c = Recall(head2_[Hash2(At(pos))], pos);
    if (c >= dataStart_ && c < pos && pos - c <= 256 && pos - c <= history) {
      uint32_t d = uint32_t(pos - c);
      if (MatchLength(pos, d, 2) == 2) {
        int i = 7;
        while (kShortBase[i] > d - 1) --i;
        int savings = 16 - 10 - kShortBits[i];
        if (savings > 0) best = {2, d, -1, savings};
      }
    }
  }
  return best;
}

LzCompressor::Token LzCompressor::TokenOf(const Match& m, int64_t pos) const {
  Token t{};
  if (m.length == 0) {
    t.kind = kLiteral;
    t.distance = *At(pos);
  } else if (m.cacheIndex == 4) {
    t.kind = kRepeatLast;
    t.length = uint16_t(m.length);
  } else if (m.cacheIndex >= 0) {
    t.kind = kCached;
    t.index = uint8_t(m.cacheIndex);
    t.length = uint16_t(m.length);
    t.distance = m.distance;
  } else {
    t.kind = m.length == 2 ? kShort : kLong;
    t.length = uint16_t(m.length);
    t.distance = m.distance;
  }
  return t;
}

void LzCompressor::Emit(const Match& m, int64_t pos) {
  // Records of blocks that begin inside this token go before it.
  const int64_t covered = pos + (m.length == 0 ? 1 : int64_t(m.length));
  while (nextFilter_ < filterBlocks_.size() && filterBase_ + int64_t(filterBlocks_[nextFilter_].position) < covered) {
    const FilterBlockSpec& block = filterBlocks_[nextFilter_++];
    records_.push_back(filterWriter_.Record(block, uint32_t(filterBase_ + int64_t(block.position) - pos)));
    if (records_.back().empty()) {
      fprintf(stderr, "zubpak: internal error: a filter record does not fit\n");
      abort();
    }
    Token f{};
    f.kind = kFilter;
    f.distance = uint32_t(records_.size() - 1);
    tokens_.push_back(f);
  }
  const Token t = TokenOf(m, pos);
  if (t.kind == kCached) {
    for (int i = m.cacheIndex; i > 0; --i) cache_[i] = cache_[i - 1];
  } else if (t.kind == kShort || t.kind == kLong) {
    cache_[3] = cache_[2];
    cache_[2] = cache_[1];
    cache_[1] = cache_[0];
  }
  if (t.kind == kCached || t.kind == kShort || t.kind == kLong) {
    cache_[0] = m.distance;
    lastDistance_ = m.distance;
    lastLength_ = m.length;
  }
  if (optimal_) {
    CountTokenAndLowBits(t, priceCounts_);
    ++tokensSincePrices_;
  }
  tokens_.push_back(t);
  if (!splitBlocks_) {
    if (tokens_.size() >= kBlockTokens) FlushBlock(tokens_.size(), false);
  } else if (tokens_.size() - openTokens_ >= kChunkTokens) {
    EndChunk();
  }
}

int LzCompressor::CountToken(const Token& t, uint32_t* counts) {
  switch (t.kind) {
    case kLiteral: ++counts[kMainOffset + t.distance]; break;
    case kRepeatLast: ++counts[kMainOffset + kSymbolRepeatLast]; break;
    case kFilter: ++counts[kMainOffset + kSymbolFilter]; break;
    case kShort: ++counts[kMainOffset + kSymbolShort + ShortIndex(t.distance)]; break;
    case kCached:
      ++counts[kMainOffset + kSymbolCached + t.index];
      ++counts[kRepeatOffset + LzStreamWriter::LengthSlot(t.length - 2u)];
      break;
    case kLong: {
      int ds = LzStreamWriter::DistanceSlot(t.distance);
      ++counts[kMainOffset + kSymbolLong + LzStreamWriter::LengthSlot(t.length - MinLongLength(t.distance))];
      ++counts[kDistanceOffset + ds];
      return ds;
    }
  }
  return -1;
}

void LzCompressor::CountSymbols(size_t begin, size_t end, uint32_t* counts) const {
  for (size_t k = begin; k < end; ++k) CountTokenAndLowBits(tokens_[k], counts);
}

void LzCompressor::EndChunk() {
  size_t end = tokens_.size();
  uint32_t chunk[kTableLengths] = {};
  CountSymbols(openTokens_, end, chunk);
  if (openTokens_ == 0) {
    memcpy(openCounts_, chunk, sizeof chunk);
    openTokens_ = end;
    return;
  }
  // Apart: the open block and the chunk each with their own lengths, plus the
  // chunk's table set. Together: one set of lengths for both.
  uint32_t both[kTableLengths];
  for (int i = 0; i < kTableLengths; ++i) both[i] = openCounts_[i] + chunk[i];
  uint8_t lengths[kTableLengths];
  uint64_t together = FreshCost(both, lengths);
  uint64_t apart = FreshCost(openCounts_, lengths);
  apart += FreshCost(chunk, lengths);
  // The chunk's tables as they would be coded now (delta against the set in
  // force, not the open block's: close enough to decide), and the bit after the
  // end-of-block symbol.
  apart += writer_.TablesCost(lengths) + 1;
  if (apart < together) {
    FlushBlock(openTokens_, false);  // the chunk moves to the front of tokens_
    memcpy(openCounts_, chunk, sizeof chunk);
  } else {
    memcpy(openCounts_, both, sizeof both);
  }
  openTokens_ = tokens_.size();
  if (openTokens_ >= kMaxBlockTokens) {
    FlushBlock(openTokens_, false);
    openTokens_ = 0;
  }
}

std::vector<uint8_t> LzCompressor::Compress(const uint8_t* data, size_t size, bool solid) {
  std::vector<uint8_t> out;
  Begin(solid);
  Feed(data, size, &out);
  Finish(&out);
  return out;
}

void LzCompressor::AddFilterBlocks(std::vector<FilterBlockSpec> blocks) {
  for (auto& b : blocks) filterBlocks_.push_back(std::move(b));
}

void LzCompressor::Begin(bool solid) {
  if (!solid) Reset();
  if (!solid) filterWriter_.Reset();  // the decoder drops its programs too
  writer_.StartEntry(solid);
  entryStart_ = true;
  startReadsTables_ = !tablesValid_;
  pos_ = dataStart_ + int64_t(data_.size());
  historyHashed_ = false;  // the last two bytes of the history need the bytes after them
  havePending_ = false;
  filterBase_ = pos_;
  nextFilter_ = 0;
  records_.clear();
}

void LzCompressor::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (size == 0) return;
  // Keep the window's worth of history before the next byte to parse; drop
  // older bytes in steps, so the copy is rare.
  int64_t keepFrom = std::max(dataStart_, pos_ - int64_t(kWindowSize));
  if (keepFrom - dataStart_ >= int64_t(kFeedStep) || data_.size() + size > data_.capacity()) {
    data_.erase(data_.begin(), data_.begin() + (keepFrom - dataStart_));
    dataStart_ = keepFrom;
  }
  int64_t entryPos = dataStart_ + int64_t(data_.size());
  data_.insert(data_.end(), data, data + size);
  if (!historyHashed_) {
    for (int64_t p = std::max(dataStart_, std::min(pos_, entryPos) - 2); p < pos_; ++p) Insert(p);
    historyHashed_ = true;
  }
  // Everything whose matches cannot reach past the data so far.
  int64_t end = dataStart_ + int64_t(data_.size());
  Parse(end - kLookahead, false);
  writer_.Writer().TakeCompleteBytes(out);
}

void LzCompressor::Parse(int64_t until, bool entryEnds) {
  const int64_t end = dataStart_ + int64_t(data_.size());
  int64_t pos = pos_;
  if (optimal_) {
    ParseOptimal(until, entryEnds);
    pos = pos_;
  }
  while (pos < until && !optimal_) {
    Match m = havePending_ ? pending_ : BestAt(pos, end);
    havePending_ = false;
    Insert(pos);
    if (m.length > 0 && m.length < uint32_t(lazyLimit_) && pos + 1 < end) {
      pending_ = BestAt(pos + 1, end);
      if (pending_.savings > m.savings + 8) {
        havePending_ = true;
        Emit(Match{}, pos);
        ++pos;
        continue;
      }
    }
    Emit(m, pos);
    uint32_t len = m.length == 0 ? 1 : m.length;
    for (uint32_t k = 1; k < len; ++k) Insert(pos + k);
    pos += len;
  }
  pos_ = std::max(pos, pos_);
  // Filter blocks already announced are not needed any more.
  if (nextFilter_ > 0) {
    filterBlocks_.erase(filterBlocks_.begin(), filterBlocks_.begin() + ptrdiff_t(nextFilter_));
    nextFilter_ = 0;
  }
}

void LzCompressor::Finish(std::vector<uint8_t>* out) {
  if (!historyHashed_) historyHashed_ = true;  // an empty entry: nothing to hash against
  Parse(dataStart_ + int64_t(data_.size()), true);
  if (splitBlocks_ && tokens_.size() - openTokens_ >= kMinTailTokens) EndChunk();
  FlushBlock(tokens_.size(), true);
  filterBlocks_.clear();
  nextFilter_ = 0;
  openTokens_ = 0;
  if (!writer_.ok()) {
    fprintf(stderr, "zubpak: internal error: the LZ writer refused a construct\n");
    abort();
  }
  std::vector<uint8_t> rest = writer_.FinishEntry();
  out->insert(out->end(), rest.begin(), rest.end());
}

void LzCompressor::PlanBlock(size_t count, int last, int repeat, std::vector<uint8_t>* lowRepeat,
                             uint32_t* counts) const {
  memset(counts, 0, sizeof(uint32_t) * kTableLengths);
  lowRepeat->assign(count, 0);
  std::vector<uint32_t> qualifying;  // long matches whose low distance bits are coded
  for (size_t k = 0; k < count; ++k) {
    const Token& t = tokens_[k];
    if (CountToken(t, counts) > 9) qualifying.push_back(uint32_t(k));
  }
  auto low = [&](size_t q) { return int((tokens_[qualifying[q]].distance - 1) & 15); };
  for (size_t q = 0; q < qualifying.size(); ++q) {
    int l = low(q);
    if (repeat > 0) {  // the decoder takes the last low bits by itself
      --repeat;
      if (l != last) ++counts[kLowDistanceOffset + l];  // cannot happen for blocks planned here
      continue;
    }
    bool run = l == last && q + 16 <= qualifying.size();
    for (size_t r = q; run && r < q + 16; ++r) run = low(r) == last;
    if (run) {
      (*lowRepeat)[qualifying[q]] = 1;
      ++counts[kLowDistanceOffset + kLowDistanceRepeat];
      repeat = 15;
    } else {
      ++counts[kLowDistanceOffset + l];
      last = l;
    }
  }
}

void LzCompressor::FlushBlock(size_t count, bool entryEnds) {
  bool mustRead = entryStart_ && startReadsTables_;
  uint32_t counts[kTableLengths];
  std::vector<uint8_t> lowNew, lowOld;
  PlanBlock(count, 0, 0, &lowNew, counts);
  counts[kMainOffset + kSymbolEndBlock] += 1;  // the entry's end or the next block's tables
  uint8_t lengths[kTableLengths];
  BuildSetLengths(counts, lengths);
  const uint8_t* current = writer_.Lengths();
  uint64_t newCost = writer_.TablesCost(lengths) + CodedBits(counts, lengths, kTableLengths);
  bool useNew = true;
  if (!mustRead) {
    newCost += uint64_t(current[kSymbolEndBlock]) + 1;
    uint32_t oldCounts[kTableLengths];
    PlanBlock(count, writer_.LowDistanceLast(), writer_.LowDistanceRepeat(), &lowOld, oldCounts);
    oldCounts[kMainOffset + kSymbolEndBlock] += 1;
    if (CodedBits(oldCounts, current, kTableLengths) <= newCost) useNew = false;
  }
  const std::vector<uint8_t>* lowRepeat = &lowOld;
  if (useNew) {
    if (!mustRead) writer_.EndBlockNewTables();
    writer_.Tables(lengths);
    lowRepeat = &lowNew;
  }
  for (size_t k = 0; k < count; ++k) {
    const Token& t = tokens_[k];
    switch (t.kind) {
      case kLiteral: writer_.Literal(uint8_t(t.distance)); break;
      case kRepeatLast: writer_.RepeatLast(); break;
      case kFilter: writer_.FilterRecord(records_[t.distance]); break;
      case kShort: writer_.ShortMatch(t.distance); break;
      case kCached: writer_.CachedMatch(t.index, t.length); break;
      case kLong: writer_.LongMatch(t.length, t.distance, (*lowRepeat)[k] != 0); break;
    }
  }
  if (entryEnds) writer_.EndEntry(false);
  tokens_.erase(tokens_.begin(), tokens_.begin() + ptrdiff_t(count));
  if (std::none_of(tokens_.begin(), tokens_.end(), [](const Token& t) { return t.kind == kFilter; }))
    records_.clear();  // none is referred to any more
  entryStart_ = false;
  tablesValid_ = true;
}
