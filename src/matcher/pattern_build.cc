// Building the search tables of a PatternIndex from its pattern list.
//
// Short entries (1-2 bytes) are sorted by their folded bytes (shorter first
// on a tie) and indexed by first byte: firstByteTable[b] counts the short
// entries whose first folded byte is below b, so the entries starting with b
// are one run of the sorted array.
//
// Long entries (3 bytes or more) are sorted by the block key of their first
// three folded bytes, so the entries with key k are one run of the sorted
// array; HASH[k] is where that run starts (the number of long entries whose
// key is below k). SHIFT[k] is how far the search window of length m may
// move when its last block has key k. Both are built by long_tables.cc in
// the compact form the search uses; the accessors at the end of this file
// read them back as the plain tables.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "matcher/allocation.h"
#include "matcher/byte_words.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

// Folded bytes compared over the shorter length; the shorter entry first when
// they agree.
bool FoldedLess(const PatternEntry* a, const PatternEntry* b) {
  const int32_t common = std::min(a->length, b->length);
  const int compared = std::memcmp(a->foldedBytes, b->foldedBytes, common);
  return compared != 0 ? compared < 0 : a->length < b->length;
}

// Entries with equal keys may stand in any order; the search wants them by
// folded bytes, highest first (see long_tables.h).
bool ShortOrderLess(const PatternEntry* a, const PatternEntry* b) { return FoldedLess(a, b); }

// A long entry beside what the long order compares first, so that sorting
// reads only this array and reaches for the entries themselves on ties of the
// first eight folded bytes alone.
struct LongSortItem {
  uint64_t head;  // the first eight folded bytes, big-endian, zero past the end
  uint32_t key;   // the block key of the first three
  const PatternEntry* entry;
};

LongSortItem SortItemOf(const PatternEntry* entry) {
  const uint64_t head = LoadWord(entry->foldedBytes) & LowBytes(entry->length);
  return {__builtin_bswap64(head), FirstBlockKey(entry), entry};
}

// Ascending keys; within a key, descending folded bytes. Heads that differ
// decide as the whole comparison would: a shorter entry's zero padding is
// never above the longer one's byte there.
bool LongOrderLess(const LongSortItem& a, const LongSortItem& b) {
  if (a.key != b.key) return a.key < b.key;
  if (a.head != b.head) return a.head > b.head;
  return FoldedLess(b.entry, a.entry);
}

bool AllocatePatternArrays(PatternIndex* index) {
  if (index->longCount > 0) {
    index->longPatterns = TryMakeZeroedArray<const PatternEntry*>(index->longCount);
    if (!index->longPatterns) return false;
  }
  if (index->shortCount > 0) {
    index->shortPatterns = TryMakeZeroedArray<const PatternEntry*>(index->shortCount);
    if (!index->shortPatterns) return false;
  }
  return true;
}

bool FillAndSortPatternArrays(PatternIndex* index) {
  int32_t longFill = 0;
  int32_t shortFill = 0;
  for (const PatternNode* node = index->patterns.get(); node; node = node->next.get()) {
    const PatternEntry* entry = &node->entry;
    if (entry->length > kLongestShortPattern) {
      index->longPatterns[longFill++] = entry;
    } else {
      index->shortPatterns[shortFill++] = entry;
    }
  }
  if (index->longPatterns) {
    const std::unique_ptr<LongSortItem[]> items = TryMakeArray<LongSortItem>(longFill);
    if (!items) return false;
    for (int32_t i = 0; i < longFill; ++i) items[i] = SortItemOf(index->longPatterns[i]);
    std::sort(&items[0], &items[longFill], LongOrderLess);
    for (int32_t i = 0; i < longFill; ++i) index->longPatterns[i] = items[i].entry;
  }
  if (index->shortPatterns) {
    std::sort(&index->shortPatterns[0], &index->shortPatterns[shortFill], ShortOrderLess);
  }
  return true;
}

// table[x] = number of sorted entries whose key is below x, for keys
// 0 .. size - 1; keyOf gives the key of entry j.
template <typename KeyOf>
void FillRunStarts(int32_t* table, int32_t size, int32_t count, KeyOf keyOf) {
  std::fill_n(table, size, count);
  int32_t previous = -1;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t key = static_cast<int32_t>(keyOf(j));
    if (key == previous) continue;
    std::fill(table + previous + 1, table + key + 1, j);
    previous = key;
  }
}

}  // namespace

int32_t PatternIndexBuild(PatternIndex* index) noexcept {
  if (index == nullptr) return 0;
  if (index->built) return 1;
  PatternIndexReset(index);
  if (!AllocatePatternArrays(index)) {
    PatternIndexReset(index);
    return 0;
  }
  if (!FillAndSortPatternArrays(index)) {
    PatternIndexReset(index);
    return 0;
  }
  if (index->shortPatterns) {
    const PatternEntry* const* const patterns = index->shortPatterns.get();
    FillRunStarts(index->firstByteTable.data(), 256, index->shortCount,
                  [patterns](int32_t j) { return patterns[j]->foldedBytes[0]; });
    index->shortTables = ShortTablesBuild(patterns, index->shortCount, index->firstByteTable);
    if (!index->shortTables) {
      PatternIndexReset(index);
      return 0;
    }
  }
  if (index->longPatterns) {
    index->longTables = LongTablesBuild(index->longPatterns.get(), index->longCount,
                                        index->windowLength, index->searchPath);
    if (!index->longTables) {
      PatternIndexReset(index);
      return 0;
    }
  }
  index->built = 1;
  return 1;
}

bool PatternIndexHasLongTables(const PatternIndex& index) noexcept {
  return index.longTables != nullptr;
}

int32_t PatternIndexShiftAt(const PatternIndex& index, uint32_t key) noexcept {
  const int32_t m = index.windowLength;
  const uint32_t second = key >> 8 & 0xFF;
  const uint32_t third = key & 0xFF;
  auto thirdBeginsAPattern = [&] {
    for (int32_t i = 0; i < index.longCount; ++i) {
      if (index.longPatterns[i]->foldedBytes[0] == third) return true;
    }
    return false;
  };
  // Keys with a lower-case second or third byte never come from folded bytes:
  // the stored entry is that of the folded key, the table's own value is m,
  // or m - 1 when the third byte begins a pattern.
  if (IsLowerLetter(second) || IsLowerLetter(third)) {
    return !IsLowerLetter(third) && thirdBeginsAPattern() ? m - 1 : m;
  }
  assert(index.longTables->shift && "only the window search has a SHIFT table");
  const int32_t stored = index.longTables->shift[key];
  if (stored == 255 && m == 256) return thirdBeginsAPattern() ? 255 : 256;
  return stored;
}

int32_t PatternIndexHashAt(const PatternIndex& index, uint32_t key) noexcept {
  // The sorted long patterns whose first key is below `key`; the search's
  // own form of HASH (long_tables.h) finds the same runs.
  const PatternEntry* const* const patterns = index.longPatterns.get();
  return static_cast<int32_t>(
      std::partition_point(patterns, patterns + index.longCount,
                           [key](const PatternEntry* e) { return FirstBlockKey(e) < key; }) -
      patterns);
}

}  // namespace vorbask
