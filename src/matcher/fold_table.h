// The case fold of the matcher: the one table that says which bytes a
// case-insensitive pattern treats as equal. Every other piece of code that
// folds, or that relies on what folding does, is checked against the table
// at compile time where it stands:
//   - FoldWord (byte_words.h), the table applied to eight bytes at once;
//   - the block key (pattern_index.h) and the SHIFT table's lookup by the
//     key of unfolded bytes (long_tables.h): folding keeps a byte's low four
//     bits;
//   - MirrorLowerCase (long_tables.cc) and the bucket filter's accepted bytes
//     (bucket_filter.cc): the bytes that fold to f are f itself and, for
//     'A'..'Z', f + ('a' - 'A');
//   - the case mask of an exact-case pattern (pattern_index.cc): its
//     registered bytes differ from the folded ones in the bit 0x20 alone.
// A change to the table that breaks one of them fails the build there.
#ifndef VORBASK_MATCHER_FOLD_TABLE_H_
#define VORBASK_MATCHER_FOLD_TABLE_H_

#include <array>
#include <cstdint>

namespace vorbask {

// The bytes that fold: 'a'..'z'.
constexpr bool IsLowerLetter(uint32_t b) { return b >= 'a' && b <= 'z'; }

// From an upper-case letter to its lower case.
inline constexpr uint32_t kCaseDistance = 'a' - 'A';

// Maps 'a'..'z' to 'A'..'Z' and every other byte to itself. Only ASCII
// letters fold; bytes 0x80..0xFF never do.
inline constexpr std::array<uint8_t, 256> kUpperFoldTable = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    table[b] = static_cast<uint8_t>(IsLowerLetter(b) ? b - kCaseDistance : b);
  }
  return table;
}();

// The properties of the table that code elsewhere relies on, for its
// compile-time checks.

// Folding keeps a byte's low four bits.
constexpr bool FoldKeepsLowNibble() {
  for (uint32_t b = 0; b < 256; ++b) {
    if ((kUpperFoldTable[b] & 0x0F) != (b & 0x0F)) return false;
  }
  return true;
}

// The bytes that change are exactly 'a'..'z', each to its upper case: so
// the bytes that fold to f are f and, when f is 'A'..'Z', f + kCaseDistance.
constexpr bool FoldChangesOnlyLowerLetters() {
  for (uint32_t b = 0; b < 256; ++b) {
    const uint32_t expected = IsLowerLetter(b) ? b - kCaseDistance : b;
    if (kUpperFoldTable[b] != expected) return false;
  }
  return true;
}

}  // namespace vorbask

#endif  // VORBASK_MATCHER_FOLD_TABLE_H_
