#ifndef VORBASK_MATCHER_FOLD_TABLE_H_
#define VORBASK_MATCHER_FOLD_TABLE_H_

#include <array>
#include <cstdint>

namespace vorbask {

// The bytes that fold: 'a'..'z'.
constexpr bool IsLowerLetter(uint32_t b) { return b >= 'a' && b <= 'z'; }

// Maps 'a'..'z' to 'A'..'Z' and every other byte to itself. Only ASCII
// letters fold; bytes 0x80..0xFF never do.
inline constexpr std::array<uint8_t, 256> UpperFoldTable = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    table[b] = static_cast<uint8_t>(IsLowerLetter(b) ? b - ('a' - 'A') : b);
  }
  return table;
}();

}  // namespace vorbask

#endif  // VORBASK_MATCHER_FOLD_TABLE_H_
