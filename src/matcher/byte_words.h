// Eight bytes at a time: unaligned little-endian loads and case folding of a
// whole word.
#ifndef VORBASK_MATCHER_BYTE_WORDS_H_
#define VORBASK_MATCHER_BYTE_WORDS_H_

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/assertion.h"
#include "matcher/fold_table.h"

static_assert(std::endian::native == std::endian::little, "the matcher reads words little-endian");

namespace vorbask {

inline constexpr uint64_t kEveryByte = 0x0101010101010101ULL;

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first count (0 to 8) bytes at p, the rest of the word zero.
inline uint64_t LoadPartialWord(const uint8_t* p, int32_t count) {
  VORBASK_ASSERT(count >= 0 && count <= 8);
  uint64_t word = 0;
  std::memcpy(&word, p, static_cast<size_t>(count));
  return word;
}

// A word with its low `count` bytes set (all of them for 8 and above).
constexpr uint64_t LowBytes(int32_t count) {
  VORBASK_ASSERT(count >= 0);
  return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * count) - 1;
}

inline uint64_t LoadUpTo8(const uint8_t* p, int32_t count) {
  return count >= 8 ? LoadWord(p) : LoadPartialWord(p, count);
}

// The number of pairs of bytes, and so of the values LoadPair gives.
inline constexpr int32_t kBytePairs = 1 << 16;

// The two bytes at p as a little-endian number: p[0] + 256 * p[1].
inline uint32_t LoadPair(const uint8_t* p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}

// Set bits of a word, without needing the processor's own instruction.
constexpr int PopCount(uint64_t x) {
  x -= x >> 1 & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * kEveryByte) >> 56);
}

// Every byte 'a'..'z' of the word made 'A'..'Z', every other byte kept: the
// fold table applied to eight bytes at once. Per byte, without carries
// between bytes: the low seven bits are compared with 'a' and 'z' by adding
// offsets that set bit 7 when the bound is reached, and bytes with bit 7 set
// are never letters.
constexpr uint64_t FoldWord(uint64_t word) {
  const uint64_t low7 = word & (0x7F * kEveryByte);
  const uint64_t atLeastA = low7 + (0x80 - 'a') * kEveryByte;
  const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kEveryByte;
  const uint64_t lower = atLeastA & ~aboveZ & ~word & (0x80 * kEveryByte);
  return word ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// FoldWord agrees with the fold table for every byte in every place of a
// word, whatever its neighbours (a carry or borrow between bytes would show
// as a neighbour that comes out wrong).
constexpr bool FoldWordFollowsTable() {
  constexpr uint8_t kNeighbours[] = {0x00, 0x60, 'a', 'z', 0x7B, 0xE1, 0xFF};
  for (uint32_t b = 0; b < 256; ++b) {
    for (const uint8_t neighbour : kNeighbours) {
      for (int place = 0; place < 8; ++place) {
        const int shift = 8 * place;
        const uint64_t others = ~(uint64_t{0xFF} << shift);
        const uint64_t word = (neighbour * kEveryByte & others) | uint64_t{b} << shift;
        const uint64_t expected = (kUpperFoldTable[neighbour] * kEveryByte & others) |
                                  uint64_t{kUpperFoldTable[b]} << shift;
        const uint64_t folded = FoldWord(word);
        if (folded != expected) return false;
      }
    }
  }
  return true;
}
static_assert(FoldWordFollowsTable(), "FoldWord must apply the fold table to each byte");

}  // namespace vorbask

#endif  // VORBASK_MATCHER_BYTE_WORDS_H_
