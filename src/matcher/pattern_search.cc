// Searching a buffer for every registered pattern.
//
// The buffer is first folded (a..z to A..Z) into a copy F; then two passes
// run over F.
//
// Short pass (patterns of 1 or 2 bytes): at every position i the sorted short
// entries whose first folded byte is F[i] form one run, found through
// firstByteTable; each of them is compared at i.
//
// Long pass (3 bytes or more), Wu-Manber over three-byte blocks: a window of
// m bytes (m = the shortest long pattern, at most 256) ends at position p.
// The block key of the window's last three bytes F[p-2..p] selects a SHIFT
// value d: no long pattern can begin fewer than d bytes after the window's
// start, so the window jumps by d. SHIFT holds, per key, the least of:
//   m          the key occurs in no pattern's first m bytes;
//   m - 1 - q  a pattern's block ending at offset q (2 <= q < m) has the key:
//              aligning that block with the window's last block puts the
//              pattern's start m - 1 - q bytes after the window's start;
//   m - 1      the block's last byte could be a pattern's first byte;
//   m - 2      the block's last two bytes could be a pattern's first two.
// The last two cover patterns that would begin inside the last block itself,
// whose blocks at offsets below 2 are not in the table. Without them no jump
// could exceed m - 2; with them, a window that ends in nothing resembling a
// pattern moves by a whole m.
// A zero jump means that a pattern's first m bytes may lie exactly in the
// window (its block at offset m - 1 matched the last block). Nothing more can
// be learnt from the last block, so the candidates are verified: the long
// entries whose first block has the key of F[s..s+2] (s the window's start)
// form one run of the sorted array, found through HASH; each is compared at
// s, a quick test of two bytes first. Then the window moves on by one.
//
// Keys keep only the low four bits of a block's first byte, so blocks that
// differ only in the high four bits share a key: that costs verifications,
// never a match, since every comparison is on whole bytes.
//
// Hits come out in a fixed order: all short hits by position (at one position
// in sorted order), then all long hits by position (at one position in sorted
// order, entries that compare equal in whatever order the sort left them).
#include <cstring>

#include "matcher/allocation.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

struct SearchState {
  const uint8_t* buffer;  // as given
  const uint8_t* folded;  // F
  int32_t length;
  HitCallback callback;
  void* user;
  int32_t hits = 0;

  // Compares entry at position start; counts and reports a hit.
  void Verify(const PatternEntry* entry, int32_t start) {
    if (std::memcmp(entry->foldedBytes, folded + start, entry->length) != 0) return;
    if (entry->caseSensitive &&
        std::memcmp(entry->bytes.get(), buffer + start, entry->length) != 0) {
      return;
    }
    ++hits;
    if (callback) callback(start, entry->value, user);
  }
};

int32_t RunEnd(const int32_t* runStarts, uint32_t key, uint32_t lastKey, int32_t count) {
  return key == lastKey ? count : runStarts[key + 1];
}

void ShortPass(const PatternIndex& index, SearchState& state) {
  const PatternEntry* const* const patterns = index.shortPatterns.get();
  for (int32_t i = 0; i < state.length; ++i) {
    const uint8_t b = state.folded[i];
    const int32_t end = RunEnd(index.firstByteTable.data(), b, 255, index.shortCount);
    for (int32_t j = index.firstByteTable[b]; j < end; ++j) {
      if (patterns[j]->length > state.length - i) continue;
      state.Verify(patterns[j], i);
    }
  }
}

void LongPass(const PatternIndex& index, SearchState& state) {
  const PatternEntry* const* const patterns = index.longPatterns.get();
  const int32_t* const shift = index.shiftTable.get();
  const int32_t* const hash = index.hashTable.get();
  const uint8_t* const f = state.folded;
  const int32_t m = index.windowLength;
  const int32_t n = state.length;
  int32_t p = m - 1;
  while (p < n) {
    const int32_t d = shift[BlockKey(f[p - 2], f[p - 1], f[p])];
    if (d > 0) {
      p += d;
      continue;
    }
    const int32_t s = p - m + 1;
    const uint32_t k = BlockKey(f[s], f[s + 1], f[s + 2]);
    const int32_t end = RunEnd(hash, k, kLastBlockKey, index.longCount);
    for (int32_t i = hash[k]; i < end; ++i) {
      const PatternEntry* entry = patterns[i];
      if (entry->length > n - s) continue;
      if (entry->foldedBytes[0] != f[s] || entry->foldedBytes[1] != f[s + 1]) continue;
      state.Verify(entry, s);
    }
    ++p;
  }
}

}  // namespace

int32_t PatternIndexSearch(PatternIndex* index, const uint8_t* buffer, int32_t length,
                           HitCallback callback, void* user) noexcept {
  if (index == nullptr || buffer == nullptr || length <= 0) return 0;
  if (!PatternIndexBuild(index)) return 0;
  const std::unique_ptr<uint8_t[]> folded = TryMakeArray<uint8_t>(length);
  if (!folded) return 0;
  for (int32_t i = 0; i < length; ++i) folded[i] = UpperFoldTable[buffer[i]];

  SearchState state{buffer, folded.get(), length, callback, user};
  if (index->shortCount > 0 && index->shortPatterns) ShortPass(*index, state);
  if (index->longCount > 0 && index->longPatterns) LongPass(*index, state);
  return state.hits;
}

}  // namespace vorbask
