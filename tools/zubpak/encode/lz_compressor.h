// LzCompressor: zubpak's LZ compressor for method versions 29/36.
//
// Matches over the 4 MB window come from hash chains (three-byte hashes,
// chains as deep as the level asks) at levels 1-3 and from binary trees at
// levels 4-5. The parse prefers the four cached distances and the repeat of
// the last match where they save bits, and takes short matches for nearby
// two-byte repeats: greedy at levels 1-2, lazy (one position ahead) at level 3
// and priced at levels 4-5: the cheapest path through each segment at the bit
// costs of the recent tokens' codes, a match followed by a literal and a
// repeat of its distance priced as one step too; level 5 prices each stretch
// of segments a second time at the code lengths of the first path's symbols
// (lz_optimal_parse.cpp).
// Tokens are gathered in blocks; each block gets new code tables (limited to 15
// bits) unless the tables in force code it more cheaply. At levels 1-2 a block
// is a fixed number of tokens. From level 3 on, tokens come in chunks of 4K and
// a block ends where its statistics change: when the next chunk coded with
// tables of its own, their cost included, takes fewer bits than coded together
// with the open block, the block is written and the chunk starts the next one.
// Solid entries continue the window, the tables and the distance cache of the
// entry before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zubpak/encode/filter_records.h"
#include "zubpak/encode/lz_stream_writer.h"

class LzCompressor {
 public:
  explicit LzCompressor(int level);  // 1..5
  ~LzCompressor();
  LzCompressor(const LzCompressor&) = delete;
  LzCompressor& operator=(const LzCompressor&) = delete;

  // The packed data of one entry. With solid the entry continues the previous
  // one (the entry header's solid flag); otherwise everything starts afresh.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);

  // The same in pieces, for files of any size: Begin, Feed as often as the data
  // comes, Finish. Each call appends the packed bytes that are complete to out.
  // The memory held is the window and the level's tables, whatever the size;
  // the output does not depend on how the data is cut into pieces.
  void Begin(bool solid);
  void Feed(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
  void Finish(std::vector<uint8_t>* out);

  // Blocks end where the statistics change (the default from level 3) or after
  // a fixed number of tokens (the default below). Set between entries; tests
  // and benchmarks compare the two on the same parse.
  void SplitBlocks(bool on) { splitBlocks_ = on; }
  // Level 5 parses each stretch twice, the second time at the code lengths of
  // the first pass's path (the default); tests compare it with one pass.
  void TwoPasses(bool on) { twoPass_ = on && optimal_; }
  // A stretch also ends after the segment that brings the matches kept for its
  // second pass to this many, whatever the data: the default (4 MB of them) is
  // five times what any stretch of the benchmark tree kept. Tests lower it.
  void LimitKeptMatches(size_t n) { maxKeptMatches_ = n; }

  // Filter blocks of the next entry, in increasing position (positions in the
  // data given to Compress, which holds the blocks already transformed). Each
  // record is written just before the token that covers its block's first
  // byte; the records of solid entries continue the decoder's program table.
  void SetFilterBlocks(std::vector<FilterBlockSpec> blocks) { filterBlocks_ = std::move(blocks); }
  // Filter blocks of data still to be fed, after those given before (positions
  // in the entry, increasing).
  void AddFilterBlocks(std::vector<FilterBlockSpec> blocks);

 private:
  struct Token {
    uint8_t kind;    // Kind
    uint8_t index;   // cached-distance index
    uint16_t length;
    uint32_t distance;  // or the literal byte
  };
  enum Kind : uint8_t { kLiteral, kLong, kShort, kCached, kRepeatLast, kFilter };  // kFilter: records_[distance]
  struct Match {
    uint32_t length = 0, distance = 0;
    int cacheIndex = -1;  // >= 0: a cached distance
    int savings = 0;      // estimated bits saved against literals
  };

  void Reset();
  // Parses up to `until` (matches may reach further, to the end of the data).
  void Parse(int64_t until, bool entryEnds);
  // Levels 4-5: the cheapest path through a segment of kOptimalSegment bytes
  // (or up to a long match), priced with the code lengths of the recent
  // tokens; segments start only where the data allows a whole one unless the
  // entry ends, so the parse does not depend on how the data was fed. Level 5
  // parses each stretch of segments twice (lz_optimal_parse.cpp).
  void ParseOptimal(int64_t until, bool entryEnds);
  // The distance state a segment starts from.
  struct PathState {
    uint32_t cache[4];
    uint32_t lastDistance, lastLength;
  };
  PathState State() const { return {{cache_[0], cache_[1], cache_[2], cache_[3]}, lastDistance_, lastLength_}; }
  // kLive: matches from the trees; kRecord: the same, kept in record_ with
  // where the segment ends; kReplay: the matches and the end of record_'s
  // segment `replay`, the trees left alone.
  enum class Pass { kLive, kRecord, kReplay };
  // Prices the segment at base from state with the symbol lengths P; returns
  // where its cheapest path ends (PathSteps gives the path).
  int64_t PriceSegment(int64_t base, const uint8_t* P, const PathState& state, Pass pass, size_t replay);
  // The steps of the last priced segment's cheapest path up to stop, with their
  // offsets from its start (a match, literal and repeat step as three).
  void PathSteps(int64_t stop, std::vector<std::pair<int64_t, Match>>* steps) const;
  // What a first pass found, for the second: for each position looked at, the
  // long matches (firstMatch[i] to firstMatch[i + 1] in matches) and the
  // nearby two-byte repeat (0: none); for each segment, how many positions
  // were looked at and where it ended.
  struct PassRecord {
    std::vector<uint32_t> firstMatch;
    std::vector<std::pair<uint32_t, uint32_t>> matches;
    std::vector<uint32_t> shortDistance;
    struct Segment {
      int64_t looked, stop;
    };
    std::vector<Segment> segments;
    size_t looked = 0;  // positions replayed so far
  };
  // The match finder of levels 4-5: the positions of each three-byte hash in a binary
  // tree ordered by the bytes that follow them, newest at the root. Hangs pos
  // in as the new root and, with found, gathers the longer and longer matches
  // met on the way down. Needs kMaxLength bytes after pos unless the entry ends
  // there, so that the tree does not depend on how the data was fed.
  void TreeStep(int64_t pos, int64_t end, std::vector<std::pair<uint32_t, uint32_t>>* found);
  // Bit prices of every symbol, from the recent tokens' statistics.
  void UpdatePrices();
  // Code lengths that price every symbol, the unused ones long, from counts.
  static void PricesFromCounts(const uint32_t* counts, uint8_t* prices);
  // The token Emit would make of m at pos (the distance state left alone).
  Token TokenOf(const Match& m, int64_t pos) const;
  void Insert(int64_t pos);
  Match BestAt(int64_t pos, int64_t end);
  uint32_t MatchLength(int64_t pos, uint32_t distance, uint32_t limit) const;
  void Emit(const Match& m, int64_t pos);
  // Writes tokens_[0, count) as one block and drops them.
  void FlushBlock(size_t count, bool entryEnds);
  // Decides where the low-distance repeat is used in tokens_[0, count), from
  // the given state, and counts the symbols.
  void PlanBlock(size_t count, int last, int repeat, std::vector<uint8_t>* lowRepeat, uint32_t* counts) const;
  // Adds the symbols of tokens_[begin, end) to counts (low distances without
  // repeats: an estimate for the split decision).
  void CountSymbols(size_t begin, size_t end, uint32_t* counts) const;
  // Counts one token's symbols, except the low distance bits; the distance slot
  // of a long match, else -1.
  static int CountToken(const Token& t, uint32_t* counts);
  // The same with the low distance bits of a long match counted as if coded
  // (no low-distance repeats).
  static void CountTokenAndLowBits(const Token& t, uint32_t* counts) {
    if (CountToken(t, counts) >= int(kLowCodedSlot)) ++counts[kLowDistanceOffset + ((t.distance - 1) & 15)];
  }
  // The bits a token writes besides its symbols: the extra bits of lengths and
  // distances (not the low distance bits a table codes).
  static uint32_t ExtraBits(const Token& t);
  // The tokens from openTokens_ to the end are a finished chunk: ends the open
  // block before it when that pays, else adds it to the block.
  void EndChunk();
  const uint8_t* At(int64_t pos) const { return data_.data() + (pos - dataStart_); }

  int chainDepth_, niceLength_, lazyLimit_;
  bool optimal_ = false;
  bool twoPass_ = false;  // level 5
  PassRecord record_;
  size_t maxKeptMatches_ = size_t(1) << 19;
  uint8_t prices_[kTableLengths];           // bits of each symbol, extra bits left out
  uint32_t priceCounts_[kTableLengths] = {};  // symbols since the last update
  size_t tokensSincePrices_ = 0;
  LzStreamWriter writer_;
  bool tablesValid_ = false;   // the decoder holds tables at the start of the next block
  bool entryStart_ = false;    // the next block is the first of the entry
  bool startReadsTables_ = false;
  std::vector<uint8_t> data_;  // bytes from dataStart_ on: history, then the entry
  int64_t dataStart_ = 0;
  int64_t chainStart_ = 0;     // where the solid sequence began
  // Match-finder positions are kept in 32 bits (the low bits of the position
  // plus one; 0: none), which halves the memory the chains walk through, and
  // recalled relative to the position being coded: exact for anything less
  // than 4 GB back. An older one comes back as some earlier position, which
  // every use checks against the window and verifies byte by byte.
  static uint32_t Keep(int64_t pos) { return uint32_t(pos) + 1; }
  static int64_t Recall(uint32_t kept, int64_t pos) {
    return kept == 0 ? -1 : pos - int64_t(uint32_t(uint32_t(pos) + 1 - kept));
  }
  std::vector<uint32_t> head_, prev_;  // prev_: the chains (levels 1-3)
  std::vector<uint32_t> tree_;         // the trees (levels 4-5): two children per window position
  std::vector<uint32_t> head2_;  // two-byte pairs, for short matches
  uint32_t cache_[4] = {};
  uint32_t lastDistance_ = 0, lastLength_ = 0;
  std::vector<Token> tokens_;
  bool splitBlocks_ = false;
  size_t openTokens_ = 0;                    // tokens_[0, openTokens_): the open block so far
  uint32_t openCounts_[kTableLengths] = {};  // its symbols, as CountSymbols counts them
  int64_t pos_ = 0;            // the next byte to parse
  bool historyHashed_ = true;  // the last bytes before the entry are in the match finder
  Match pending_;              // the lazy parse's look at pos_, when havePending_
  bool havePending_ = false;
  std::vector<FilterBlockSpec> filterBlocks_;  // the entry's, until Finish
  size_t nextFilter_ = 0;
  int64_t filterBase_ = 0;                     // where the entry starts
  std::vector<std::vector<uint8_t>> records_;  // the entry's filter records, by token
  FilterRecordWriter filterWriter_;
};
