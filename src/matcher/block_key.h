// The block key: the number by which the long-pattern tables look up a block
// of three bytes (long_tables.h, pattern_search.cc).
#ifndef VORBASK_MATCHER_BLOCK_KEY_H_
#define VORBASK_MATCHER_BLOCK_KEY_H_

#include <cstdint>
#include <cstring>

#include "matcher/fold_table.h"

namespace vorbask {

// Number of block keys, and so of entries of the SHIFT and HASH tables.
inline constexpr int32_t kBlockKeyCount = 1 << 20;
inline constexpr uint32_t kLastBlockKey = kBlockKeyCount - 1;

// The block key of three folded bytes: the low four bits of the first byte,
// then the second and the third byte whole. Blocks whose first bytes differ
// only in their high four bits (0x41 and 0xC1) share a key.
constexpr uint32_t BlockKey(uint8_t first, uint8_t second, uint8_t third) {
  return static_cast<uint32_t>(first & 0x0F) << 16 | static_cast<uint32_t>(second) << 8 | third;
}

// The SHIFT table is looked up by the key of unfolded bytes (long_tables.h):
// a block and its folded form must agree on the first byte's four bits.
static_assert(FoldKeepsLowNibble(), "the block key keeps only bits that folding leaves alone");

// The block key of the three bytes ending at p (p[-2], p[-1], p[0]), read
// with one load of the four bytes ending at p; p - 3 must be readable.
inline uint32_t BlockKeyEndingAt(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p - 3, sizeof word);
  // Byte-swapped, the bytes stand as p[-3] p[-2] p[-1] p[0] from the top;
  // the low 20 bits are the low nibble of p[-2] and the two bytes after it.
  return __builtin_bswap32(word) & kLastBlockKey;
}

}  // namespace vorbask

#endif  // VORBASK_MATCHER_BLOCK_KEY_H_
