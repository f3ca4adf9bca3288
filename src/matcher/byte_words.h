// Eight bytes at a time: unaligned little-endian loads, case folding of a
// whole word, and the block key of three bytes in memory.
#ifndef VORBASK_MATCHER_BYTE_WORDS_H_
#define VORBASK_MATCHER_BYTE_WORDS_H_

#include <bit>
#include <cstdint>
#include <cstring>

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
  uint64_t word = 0;
  std::memcpy(&word, p, static_cast<size_t>(count));
  return word;
}

// A word with its low `count` bytes set (all of them for 8 and above).
constexpr uint64_t LowBytes(int32_t count) {
  return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * count) - 1;
}

inline uint64_t LoadUpTo8(const uint8_t* p, int32_t count) {
  return count >= 8 ? LoadWord(p) : LoadPartialWord(p, count);
}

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

// The block key of the three bytes ending at p (p[-2], p[-1], p[0]), read
// with one load of the four bytes ending at p; p - 3 must be readable.
inline uint32_t BlockKeyEndingAt(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p - 3, sizeof word);
  // Byte-swapped, the bytes stand as p[-3] p[-2] p[-1] p[0] from the top;
  // the low 20 bits are the low nibble of p[-2] and the two bytes after it.
  return __builtin_bswap32(word) & 0xFFFFF;
}

}  // namespace vorbask

#endif  // VORBASK_MATCHER_BYTE_WORDS_H_
