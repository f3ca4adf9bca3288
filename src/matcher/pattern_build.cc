// Building the search tables of a PatternIndex from its pattern list.
//
// Short entries (1-2 bytes) are sorted by their folded bytes (shorter first
// on a tie) and indexed by first byte: firstByteTable[b] counts the short
// entries whose first folded byte is below b, so the entries starting with b
// are one run of the sorted array.
//
// Long entries (3 bytes or more) are sorted by the block key of their first
// three folded bytes. hashTable[k] counts the long entries whose first key is
// below k, so the entries with key k are one run of the sorted array.
// shiftTable[k] is how far the search window of length m may move when its
// last block has key k: the least of m, m - 1 when k's last byte could start
// a pattern, m - 2 when k's last two bytes could, and m - 1 - q for every
// pattern whose block ending at offset q (2 <= q < m) has key k.
#include <algorithm>
#include <cstring>

#include "matcher/allocation.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

uint32_t FirstBlockKey(const PatternEntry* entry) {
  const uint8_t* f = entry->foldedBytes;
  return BlockKey(f[0], f[1], f[2]);
}

// Folded bytes compared over the shorter length; the shorter entry first when
// they agree.
bool ShortOrderLess(const PatternEntry* a, const PatternEntry* b) {
  const int32_t common = std::min(a->length, b->length);
  const int compared = std::memcmp(a->foldedBytes, b->foldedBytes, common);
  return compared != 0 ? compared < 0 : a->length < b->length;
}

bool LongOrderLess(const PatternEntry* a, const PatternEntry* b) {
  return FirstBlockKey(a) < FirstBlockKey(b);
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

void FillAndSortPatternArrays(PatternIndex* index) {
  int32_t longFill = 0;
  int32_t shortFill = 0;
  for (const PatternNode* node = index->patterns.get(); node; node = node->next.get()) {
    const PatternEntry* entry = &node->entry;
    if (entry->length >= 3) {
      index->longPatterns[longFill++] = entry;
    } else {
      index->shortPatterns[shortFill++] = entry;
    }
  }
  if (index->longPatterns) {
    std::sort(&index->longPatterns[0], &index->longPatterns[longFill], LongOrderLess);
  }
  if (index->shortPatterns) {
    std::sort(&index->shortPatterns[0], &index->shortPatterns[shortFill], ShortOrderLess);
  }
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

bool BuildShiftTable(PatternIndex* index) {
  const int32_t m = index->windowLength;
  index->shiftTable = TryMakeArray<int32_t>(kBlockKeyCount);
  if (!index->shiftTable) return false;
  int32_t* const shift = index->shiftTable.get();
  std::fill_n(shift, kBlockKeyCount, m);

  std::unique_ptr<uint8_t[]> firstByteMarks = TryMakeZeroedArray<uint8_t>(256);
  if (!firstByteMarks) return false;
  std::unique_ptr<uint8_t[]> firstPairMarks = TryMakeZeroedArray<uint8_t>(65536);
  if (!firstPairMarks) return false;

  const PatternEntry* const* const patterns = index->longPatterns.get();
  for (int32_t i = 0; i < index->longCount; ++i) {
    const uint8_t* f = patterns[i]->foldedBytes;
    firstByteMarks[f[0]] = 1;
    firstPairMarks[f[0] << 8 | f[1]] = 1;
  }
  // A pattern may begin inside the window's last block: at its last byte
  // (m - 1 more bytes to go) or at its middle byte (m - 2). These are plain
  // assignments, so they come before the smaller values below.
  for (uint32_t k = 0; k < static_cast<uint32_t>(kBlockKeyCount); ++k) {
    if (firstByteMarks[k & 0xFF]) shift[k] = m - 1;
    if (firstPairMarks[k & 0xFFFF]) shift[k] = m - 2;
  }
  for (int32_t i = 0; i < index->longCount; ++i) {
    const uint8_t* f = patterns[i]->foldedBytes;
    for (int32_t q = 2; q < m; ++q) {
      const uint32_t k = BlockKey(f[q - 2], f[q - 1], f[q]);
      shift[k] = std::min(shift[k], m - 1 - q);
    }
  }
  return true;
}

bool BuildLongTables(PatternIndex* index) {
  index->hashTable = TryMakeArray<int32_t>(kBlockKeyCount);
  if (!index->hashTable) return false;
  const PatternEntry* const* const patterns = index->longPatterns.get();
  FillRunStarts(index->hashTable.get(), kBlockKeyCount, index->longCount,
                [patterns](int32_t i) { return FirstBlockKey(patterns[i]); });
  return BuildShiftTable(index);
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
  FillAndSortPatternArrays(index);
  if (index->shortPatterns) {
    const PatternEntry* const* const patterns = index->shortPatterns.get();
    FillRunStarts(index->firstByteTable.data(), 256, index->shortCount,
                  [patterns](int32_t j) { return patterns[j]->foldedBytes[0]; });
  }
  if (index->longPatterns && !BuildLongTables(index)) {
    PatternIndexReset(index);
    return 0;
  }
  index->built = 1;
  return 1;
}

bool PatternIndexHasLongTables(const PatternIndex& index) noexcept {
  return index.shiftTable && index.hashTable;
}

int32_t PatternIndexShiftAt(const PatternIndex& index, uint32_t key) noexcept {
  return index.shiftTable[key];
}

int32_t PatternIndexHashAt(const PatternIndex& index, uint32_t key) noexcept {
  return index.hashTable[key];
}

}  // namespace vorbask
