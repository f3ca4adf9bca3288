// The pattern set of a matcher and the tables its search runs on.
//
// Patterns of one or two bytes ("short") are found through a 256-entry table
// indexed by the folded byte at a position; patterns of three bytes or more
// ("long") through a window that jumps over the buffer by the SHIFT value of
// its last three-byte block and verifies the patterns that the HASH table
// lists for its first block (pattern_search.cc tells the whole story).
//
// Registration only adds to the pool of entries; a build derives every table
// from the entries, from scratch; a registration after a build marks the
// index not built and the next build starts again. A search only reads a
// built index.
#ifndef VORBASK_MATCHER_PATTERN_INDEX_H_
#define VORBASK_MATCHER_PATTERN_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/allocation.h"
#include "matcher/block_key.h"
#include "matcher/fold_table.h"
#include "matcher/long_tables.h"
#include "matcher/pattern_matcher.h"
#include "matcher/search_path.h"
#include "matcher/short_tables.h"

namespace vorbask {

// Bytes after an entry's folded copy, so that it can be read a whole 64-bit
// word at a time.
inline constexpr int32_t kFoldedPadding = 7;

// Bytes of an exact-case entry's case mask: one bit per pattern byte.
constexpr size_t CaseMaskBytes(int32_t length) { return (static_cast<size_t>(length) + 7) / 8; }

// Whether text[0, length), whose folded bytes are `folded`, has the case that
// `caseMask` records: bit j set where the registered byte j was a lower-case
// letter, which folding turned into the upper case. The other bytes already
// agree, as their folds do.
bool SameCase(const uint8_t* folded, const uint8_t* caseMask, int32_t length, const uint8_t* text);

// One registered pattern, kept once: its folded copy and, for an exact-case
// entry, which of those bytes were lower-case letters. They lie right after
// the entry, in the index's pool: the folded copy (length bytes), then
// kFoldedPadding zero bytes, then the case mask (CaseMaskBytes(length),
// exact-case entries only). Where they are follows from the entry, so it
// keeps no pointers to them.
struct PatternEntry {
  int32_t value = 0;           // handed back with every hit
  int32_t length = 0;          // at least 1
  bool caseSensitive = false;  // the case of the letters must match too

  // The folded copy.
  const uint8_t* FoldedBytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  // Exact-case entries only: bit j set where byte j was a lower-case letter.
  const uint8_t* CaseMask() const { return FoldedBytes() + length + kFoldedPadding; }
  // Byte j as registered, for an exact-case entry; the folded byte for the
  // others.
  uint8_t ByteAt(int32_t j) const {
    const uint8_t folded = FoldedBytes()[j];
    if (!caseSensitive || ((CaseMask()[j / 8] >> (j % 8)) & 1) == 0) return folded;
    return static_cast<uint8_t>(folded + kCaseDistance);
  }
  // Whether text[0, length), whose folded bytes match the entry's, matches
  // it: always for an entry without exact case.
  bool MatchesCaseOf(const uint8_t* text) const {
    return !caseSensitive || SameCase(FoldedBytes(), CaseMask(), length, text);
  }
  // The bytes the entry and its copies take in the pool.
  size_t Footprint() const { return FootprintOf(length, caseSensitive); }
  static size_t FootprintOf(int32_t length, bool caseSensitive) {
    return sizeof(PatternEntry) + static_cast<size_t>(length) + kFoldedPadding +
           (caseSensitive ? CaseMaskBytes(length) : 0);
  }
};

// The block key of a long entry's first three folded bytes: its run of the
// sorted long patterns.
inline uint32_t FirstBlockKey(const PatternEntry* entry) {
  const uint8_t* f = entry->FoldedBytes();
  return BlockKey(f[0], f[1], f[2]);
}

// Asks for the entry that a pass over sorted entries reaches a few steps
// after i, with the first bytes that follow it (its copy): the entries lie
// scattered over the heap, and a pass that waited for each in turn would
// spend its time waiting.
inline void PrefetchAhead(const PatternEntry* const* entries, int32_t i, int32_t count) {
  constexpr int32_t kAhead = 16;
  if (i + kAhead >= count) return;
  const char* const entry = reinterpret_cast<const char*>(entries[i + kAhead]);
  __builtin_prefetch(entry);
  __builtin_prefetch(entry + 64);
}

// Where the entries live: placed one after another, in the order of their
// registration, in blocks that grow with the set (a few per thousands of
// patterns instead of one allocation each), released together with the
// index. No entry links to the next: a walk over the blocks finds each entry
// after the one before from its footprint. Under AddressSanitizer every entry
// gets a block of its own, so that a read past its bytes is caught.
class PatternPool {
 public:
  // Room for a new entry of `footprint` bytes after the last; null when
  // memory runs out (the pool is then as it was).
  PatternEntry* Allocate(size_t footprint) noexcept;

  // Calls visit(const PatternEntry&) for every entry, oldest first.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Block& block : blocks_) {
      for (size_t at = 0; at < block.used;) {
        const auto* entry = reinterpret_cast<const PatternEntry*>(block.bytes.get() + at);
        visit(*entry);
        at += Aligned(entry->Footprint());
      }
    }
  }

  // Given every new block.
  LargeBlockAdvice advice = nullptr;

 private:
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    size_t used = 0;  // the entries' bytes, each footprint aligned
  };

  static size_t Aligned(size_t size) {
    constexpr size_t kAlign = alignof(PatternEntry);
    return (size + kAlign - 1) / kAlign * kAlign;
  }

  std::vector<Block> blocks_;
  size_t room_ = 0;       // unused bytes at the end of the last block
  size_t nextBlock_ = 0;  // size of the next block, 0 before the first
};

struct PatternIndex {
  PatternIndex() = default;
  PatternIndex(const PatternIndex&) = delete;
  PatternIndex& operator=(const PatternIndex&) = delete;

  // Every registered entry, in the order of registration.
  PatternPool pool;

  // Derived by a build; absent when its count is 0 or the index is reset.
  // Long order; inside a run of one key, by folded bytes, highest first.
  std::unique_ptr<const PatternEntry*[]> longPatterns;
  std::unique_ptr<const PatternEntry*[]> shortPatterns;  // short order
  int32_t longCount = 0;                                 // entries of length 3 or more
  int32_t shortCount = 0;                                // entries of length 1 or 2
  // The SHIFT and HASH tables and what the search derives from them, in the
  // compact form of long_tables.h. Present only when longCount is above 0.
  std::unique_ptr<LongTables> longTables;
  // firstByteTable[b]: number of short entries whose first folded byte is
  // below b. All zero when there are no short entries or the index is reset.
  std::array<int32_t, 256> firstByteTable{};
  // The short patterns' hits by byte and pair of bytes, as the search reads
  // them. Present only when shortCount is above 0.
  std::unique_ptr<ShortTables> shortTables;

  // Window m of the long search: the smaller of 256 and the shortest long
  // pattern; only registrations change it, and only downwards.
  int32_t windowLength = kMaxWindowLength;
  // The longest pattern registered, 0 before the first; only registrations
  // change it, and only upwards.
  int32_t longestLength = 0;
  bool built = false;  // the derived fields match the entries

  // The instructions the search uses; the tables are built for them.
  SearchPath searchPath = BestSearchPath();
  // The long pass's filter when one is forced; else the build chooses.
  std::optional<LongScan> forcedScan;
  // Given the large arrays that the build fills whole (the pool's blocks
  // have their own).
  LargeBlockAdvice largeBlockAdvice = nullptr;
};

// A new, empty index with window 256; null when memory runs out.
PatternIndex* PatternIndexCreate() noexcept;

// Whether the pattern was registered: false for a null index or pattern,
// length <= 0, or out of memory (the index is then as it was).
bool PatternIndexAdd(PatternIndex* index, const uint8_t* pattern, int32_t length,
                     bool caseSensitive, int32_t value) noexcept;
// Whether the index is built (also when it was built already): false for a
// null index or out of memory (the index is then not built and holds no
// derived tables).
bool PatternIndexBuild(PatternIndex* index) noexcept;
// Frees the derived tables and zeroes firstByteTable; the entries, the counts,
// the window and `built` stay. Null is ignored.
void PatternIndexReset(PatternIndex* index) noexcept;
// Makes the index search on `path` from its next build on (and marks it not
// built); false, with nothing changed, when the processor cannot run it.
bool PatternIndexSetSearchPath(PatternIndex* index, SearchPath path) noexcept;
// Makes the long pass filter its candidates with `scan` on every path, or
// with the one its build chooses when `scan` is empty, from its next build
// on (and marks it not built). For tests, fuzzers and benchmarks; every
// filter finds the same hits.
void PatternIndexForceLongScan(PatternIndex* index, std::optional<LongScan> scan) noexcept;
// Gives advice every block that the index's registrations and builds will
// fill whole, from now on. Null is ignored.
void PatternIndexAdviseLargeBlocks(PatternIndex* index, LargeBlockAdvice advice) noexcept;
// Calls visit(const PatternEntry&) for every registered entry, oldest
// first.
template <typename Visit>
void PatternIndexForEach(const PatternIndex& index, Visit visit) {
  index.pool.ForEach(visit);
}
// Frees the whole index; null is ignored.
void PatternIndexFree(PatternIndex* index) noexcept;
// Number of hits, 0 or more (at most the largest 32-bit value); 0 without
// any call for a null index or buffer or length <= 0; without any call,
// kMatcherNotReady for an index that is not built and kMatcherOutOfMemory
// when no scratch is given and there is no memory for one
// (pattern_search.cc).
int32_t PatternIndexSearch(const PatternIndex* index, const uint8_t* buffer, int32_t length,
                           HitCallback callback, void* user,
                           PatternSearchScratch* scratch = nullptr) noexcept;
// The same search, reporting (and counting) only the occurrences that hold
// both byte boundary - 1 and byte boundary; boundary lies in 1 .. length-1.
int32_t PatternIndexSearchAcross(const PatternIndex* index, const uint8_t* buffer, int32_t length,
                                 int32_t boundary, HitCallback callback, void* user,
                                 PatternSearchScratch* scratch) noexcept;

}  // namespace vorbask

#endif  // VORBASK_MATCHER_PATTERN_INDEX_H_
