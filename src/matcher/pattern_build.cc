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
// the compact form the search uses.
#include <algorithm>
#include <cstring>

#include "base/allocation.h"
#include "base/assertion.h"
#include "matcher/byte_words.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

// Folded bytes compared over the shorter length; the shorter entry first when
// they agree.
bool FoldedLess(const PatternEntry* a, const PatternEntry* b) {
  const int32_t common = std::min(a->length, b->length);
  const int compared = std::memcmp(a->FoldedBytes(), b->FoldedBytes(), common);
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
  const uint64_t head = LoadWord(entry->FoldedBytes()) & LowBytes(entry->length);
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

// The arrays are left unfilled: FillAndSortPatternArrays writes them whole.
bool AllocatePatternArrays(PatternIndex* index) {
  if (index->longCount > 0) {
    index->longPatterns = TryMakeArray<const PatternEntry*>(index->longCount);
    if (!index->longPatterns) return false;
    AdviseLargeBlock(index->largeBlockAdvice, index->longPatterns.get(),
                     sizeof(const PatternEntry*) * static_cast<size_t>(index->longCount));
  }
  if (index->shortCount > 0) {
    index->shortPatterns = TryMakeArray<const PatternEntry*>(index->shortCount);
    if (!index->shortPatterns) return false;
  }
  return true;
}

bool FillAndSortPatternArrays(PatternIndex* index) {
  int32_t longFill = 0;
  int32_t shortFill = 0;
  PatternIndexForEach(*index, [&](const PatternEntry& entry) {
    if (entry.length > kLongestShortPattern) {
      index->longPatterns[longFill++] = &entry;
    } else {
      index->shortPatterns[shortFill++] = &entry;
    }
  });
  VORBASK_ASSERT(longFill == index->longCount && shortFill == index->shortCount);
  // Newest first, as the sorts below have always been given them: entries
  // of equal folded bytes keep the order in which they are reported.
  if (index->longPatterns) std::reverse(&index->longPatterns[0], &index->longPatterns[longFill]);
  if (index->shortPatterns) {
    std::reverse(&index->shortPatterns[0], &index->shortPatterns[shortFill]);
  }
  if (index->longPatterns) {
    const std::unique_ptr<LongSortItem[]> items = TryMakeArray<LongSortItem>(longFill);
    if (!items) return false;
    AdviseLargeBlock(index->largeBlockAdvice, items.get(),
                     sizeof(LongSortItem) * static_cast<size_t>(longFill));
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

bool PatternIndexBuild(PatternIndex* index) noexcept {
  if (index == nullptr) return false;
  if (index->built) return true;
  PatternIndexReset(index);
  if (!AllocatePatternArrays(index)) {
    PatternIndexReset(index);
    return false;
  }
  if (!FillAndSortPatternArrays(index)) {
    PatternIndexReset(index);
    return false;
  }
  if (index->shortPatterns) {
    const PatternEntry* const* const patterns = index->shortPatterns.get();
    FillRunStarts(index->firstByteTable.data(), 256, index->shortCount,
                  [patterns](int32_t j) { return patterns[j]->FoldedBytes()[0]; });
    index->shortTables = ShortTablesBuild(patterns, index->shortCount, index->firstByteTable);
    if (!index->shortTables) {
      PatternIndexReset(index);
      return false;
    }
  }
  if (index->longPatterns) {
    index->longTables =
        LongTablesBuild(index->longPatterns.get(), index->longCount, index->windowLength,
                        index->searchPath, index->forcedScan, index->largeBlockAdvice);
    if (!index->longTables) {
      PatternIndexReset(index);
      return false;
    }
  }
  index->built = true;
  return true;
}

}  // namespace vorbask
