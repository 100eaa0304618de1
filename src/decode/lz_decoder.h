// LzDecoder: turns the packed data of one entry (method versions 29 and 36) back
// into its bytes. The data is a sequence of blocks, each with its own code
// tables, decoded into a 4 MB circular window that is written out in large
// pieces. Solid entries continue the previous entry's window, tables, distance
// cache and state.
//
// The decoder pulls packed bytes and pushes decoded bytes through a
// DecodeStream and knows nothing else. Bad data stops the entry and whatever was
// decoded is still written, so damage shows as a CRC mismatch at the caller.
// PPMd blocks come from PpmModel (ppmd_model.h) through ReadCodeTables and the
// escape commands of the main loop; filter records and the write-out through
// pending filters live in lz_filters.cpp.
#pragma once

#include <cstdint>

#include "decode/bit_reader.h"
#include "decode/decode_stream.h"
#include "decode/filters.h"
#include "decode/huffman_table.h"
#include "decode/lz_tables.h"
#include "decode/ppmd_model.h"

class LzDecoder {
 public:
  explicit LzDecoder(DecodeStream* stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the window (a failure is the memory error) and resets the state.
  void SetWindow();
  // Decodes one entry into the stream. Versions other than 29 and 36 produce
  // nothing. REQUIRES: SetWindow() was called, unpackedSize is set.
  void Decode(int version, bool solid);

  enum BlockKind { LzBlock, PpmBlock };

  // The state, public for the owner and for tests.
  int64_t unpackedSize = 0;  // size of the entry; output is clipped here
  int64_t bytesOut = 0;      // bytes passed to the output (may pass unpackedSize)
  BitReader reader;
  int32_t inputEnd = 0;      // valid bytes in the reader's buffer
  int32_t inputSafeEnd = 0;  // inputEnd - 30: the main loop refills past it
  bool inputAtEnd = false;   // the stream had no more packed data for this entry
  uint8_t* window = nullptr;
  uint32_t windowPos = 0;
  uint32_t flushPos = 0;
  uint32_t distanceCache[4] = {};
  uint32_t lastMatchDistance = 0, lastMatchLength = 0;
  int32_t lowDistanceLast = 0, lowDistanceRepeat = 0;
  HuffmanTable mainTable, distanceTable, lowDistanceTable, repeatTable, bitLengthTable;
  uint8_t previousLengths[kTableLengths] = {};
  bool tablesValid = false;
  BlockKind blockKind = LzBlock;
  PpmModel ppm;
  int32_t escapeCode = 2;
  bool ppmFailed = false;
  FilterState filters;
  bool fastLoop = true;  // false: every LZ symbol takes the careful loop (tests compare the two)

  // Exposed for tests of the refill contract.
  bool RefillInput();

 private:
  enum LoopEnd { kStop, kAbort };  // kStop: flush once more; kAbort: return at once

  // One decoded LZ symbol: a literal (its byte in length), a match, a repeat
  // of the last match when there is none, a block end or a filter record.
  struct LzStep {
    enum Kind : uint32_t { Literal, Match, Nothing, BlockEnd, Filter } kind;
    uint32_t length;
    uint32_t distance;
  };
  struct CarefulBits;

  void ResetState(bool solid);
  // The careful loop's symbol decoding, field by field through the reader. The
  // fast loop decodes the same symbols from the tables' fast entries, which
  // carry a length's or a distance's base and extra bits with its code; a test
  // holds the two loops to the same output on whole and damaged streams.
  template <class Bits>
  LzStep DecodeLzStep(uint32_t symbol, Bits& in);
  template <class Bits>
  uint32_t DecodeLongDistance(Bits& in);
  void PushDistance(uint32_t distance);
  bool ReadCodeTables();
  // false: the entry's data ends (or the tables that follow could not be read).
  bool ReadBlockEnd();
  LoopEnd RunLoop();
  // Decodes LZ symbols while no edge is near; false when it decoded none.
  bool DecodeFastLz();
  void CopyMatch(uint32_t length, uint32_t distance);
  // One PPMd step: a literal or an escape command. false stops the loop.
  bool PpmStep();
  // Filter records (lz_filters.cpp). false stops the loop.
  bool ReadFilterFromLz();
  bool ReadFilterFromPpm();
  // A filter record's fields: a program slot (new or known) and a pending filter.
  bool AddFilter(uint32_t flags, const uint8_t* bytes, uint32_t length);
  void RunFilter(FilterEntry* filter);
  void ClearFilters();
  void FlushWindow();
  void WriteRange(uint32_t start, uint32_t end);
  void WriteClipped(const uint8_t* bytes, uint32_t n);

  DecodeStream* stream_;
  friend class PpmModel;
};
