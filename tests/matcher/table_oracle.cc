#include "matcher/table_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "matcher/fold_table.h"

namespace vorbask::testing {

bool HasLongTables(const PatternIndex& index) { return index.longTables != nullptr; }

int32_t ShiftAt(const PatternIndex& index, uint32_t key) {
  const int32_t m = index.windowLength;
  const uint32_t second = key >> 8 & 0xFF;
  const uint32_t third = key & 0xFF;
  auto thirdBeginsAPattern = [&] {
    for (int32_t i = 0; i < index.longCount; ++i) {
      if (index.longPatterns[i]->FoldedBytes()[0] == third) return true;
    }
    return false;
  };
  // Keys with a lower-case second or third byte never come from folded bytes:
  // the stored entry is that of the folded key, the table's own value is m,
  // or m - 1 when the third byte begins a pattern.
  if (IsLowerLetter(second) || IsLowerLetter(third)) {
    return !IsLowerLetter(third) && thirdBeginsAPattern() ? m - 1 : m;
  }
  if (index.longTables->shift == nullptr) {
    ADD_FAILURE() << "only the window search has a SHIFT table";
    return -1;
  }
  const int32_t stored = index.longTables->shift[key];
  if (stored == 255 && m == 256) return thirdBeginsAPattern() ? 255 : 256;
  return stored;
}

int32_t HashAt(const PatternIndex& index, uint32_t key) {
  const PatternEntry* const* const patterns = index.longPatterns.get();
  return static_cast<int32_t>(
      std::partition_point(patterns, patterns + index.longCount,
                           [key](const PatternEntry* e) { return FirstBlockKey(e) < key; }) -
      patterns);
}

}  // namespace vorbask::testing
