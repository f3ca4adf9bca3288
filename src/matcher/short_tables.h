// The short patterns (one or two bytes) as the search reads them: the hits
// that a byte, or a pair of bytes, of the buffer produces, worked out in
// advance for the bytes as they are (unfolded).
//
// The short hits at position i depend only on buffer[i] and buffer[i + 1]:
// first the one-byte patterns that match buffer[i], then the two-byte
// patterns that match the pair, each list in the order of the sorted short
// patterns (a one-byte pattern sorts before the two-byte ones that begin
// with it). A flag per pair says whether the pair gives any hit at all, so
// the search tests eight positions with eight lookups and handles only the
// positions that have hits.
#ifndef VORBASK_MATCHER_SHORT_TABLES_H_
#define VORBASK_MATCHER_SHORT_TABLES_H_

#include <array>
#include <cstdint>
#include <memory>

#include "base/allocation.h"

namespace vorbask {

struct PatternEntry;

struct ShortTables {
  // Values of the one-byte hits of byte x: oneValues[oneStart[x] ..
  // oneStart[x + 1]).
  std::array<int32_t, 257> oneStart{};
  std::unique_ptr<int32_t[]> oneValues;

  // Values of the two-byte hits of the pair (x, y), for a byte x that begins
  // any: with r = pairRow[x] (-1 for none) and i = r * 256 + y,
  // pairValues[pairStart[i] .. pairStart[i + 1]).
  std::array<int16_t, 256> pairRow{};
  std::unique_ptr<int32_t[]> pairStart;
  std::unique_ptr<int32_t[]> pairValues;

  // Entry x + 256 * y (the pair as a little-endian 16-bit number) is 1 when
  // position i gives a hit with buffer[i] = x and buffer[i + 1] = y.
  ZeroedArray<uint8_t> pairHits;
};

// The tables of `count` short patterns sorted in short order, with the
// index's firstByteTable of them (where each first byte's run starts); null
// when memory runs out.
std::unique_ptr<ShortTables> ShortTablesBuild(
    const PatternEntry* const* patterns, int32_t count,
    const std::array<int32_t, 256>& firstByteTable) noexcept;

}  // namespace vorbask

#endif  // VORBASK_MATCHER_SHORT_TABLES_H_
