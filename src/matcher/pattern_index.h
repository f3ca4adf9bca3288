// The pattern set of a matcher and the tables its search runs on.
//
// Patterns of one or two bytes ("short") are found through a 256-entry table
// indexed by the folded byte at a position; patterns of three bytes or more
// ("long") through a window that jumps over the buffer by the SHIFT value of
// its last three-byte block and verifies the patterns that the HASH table
// lists for its first block (pattern_search.cc tells the whole story).
//
// Registration only adds to the list; a build derives every table from the
// list, from scratch; a registration after a build marks the index not built
// and the next build starts again. A search only reads a built index.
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
#include "matcher/long_tables.h"
#include "matcher/pattern_matcher.h"
#include "matcher/search_path.h"
#include "matcher/short_tables.h"

namespace vorbask {

// Bytes after an entry's folded copy, so that it can be read a whole 64-bit
// word at a time.
inline constexpr int32_t kFoldedPadding = 7;

// One registered pattern. Its bytes live right after its node
// (PatternNode), in the index's pool: an exact-case entry's bytes as
// registered (length bytes), then the folded copy, followed by
// kFoldedPadding zero bytes. Where they are follows from the entry, so it
// keeps no pointers to them (16 bytes a pattern, 16 MB for a million).
struct PatternEntry {
  int32_t value = 0;           // handed back with every hit
  int32_t length = 0;          // at least 1
  bool caseSensitive = false;  // the unfolded bytes must match too

  // The folded copy.
  const uint8_t* FoldedBytes() const { return Copies() + (caseSensitive ? length : 0); }
  // The bytes as registered; the search reads them only for exact-case
  // entries, so for the others this is the folded copy.
  const uint8_t* Bytes() const { return Copies(); }

 private:
  inline const uint8_t* Copies() const;
};

// The block key of a long entry's first three folded bytes: its run of the
// sorted long patterns.
inline uint32_t FirstBlockKey(const PatternEntry* entry) {
  const uint8_t* f = entry->FoldedBytes();
  return BlockKey(f[0], f[1], f[2]);
}

// Asks for the entry that a pass over sorted entries reaches a few steps
// after i, with the first bytes that follow it (its copies): the entries lie
// scattered over the heap, and a pass that waited for each in turn would
// spend its time waiting.
inline void PrefetchAhead(const PatternEntry* const* entries, int32_t i, int32_t count) {
  constexpr int32_t kAhead = 16;
  if (i + kAhead >= count) return;
  const char* const entry = reinterpret_cast<const char*>(entries[i + kAhead]);
  __builtin_prefetch(entry);
  __builtin_prefetch(entry + 64);
}

// One link of the pattern list, followed in its pool by its entry's bytes.
struct PatternNode {
  PatternEntry entry;
  PatternNode* next = nullptr;
};
static_assert(offsetof(PatternNode, entry) == 0, "an entry's bytes follow from its address");

inline const uint8_t* PatternEntry::Copies() const {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<const PatternNode*>(this) + 1);
}

// Where the nodes live: placed one after another in blocks that grow with
// the list (a few per thousands of patterns instead of one allocation each),
// released together with the index. Under AddressSanitizer every node gets
// a block of its own, so that a read past its bytes is caught.
class PatternPool {
 public:
  // Room for `size` bytes aligned for a PatternNode; null when memory runs
  // out (the pool is then as it was).
  void* Allocate(size_t size) noexcept;

  // Given every new block.
  LargeBlockAdvice advice = nullptr;

 private:
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* free_ = nullptr;  // the unused end of the last block
  size_t room_ = 0;
  size_t nextBlock_ = 0;  // size of the next block, 0 before the first
};

struct PatternIndex {
  PatternIndex() = default;
  PatternIndex(const PatternIndex&) = delete;
  PatternIndex& operator=(const PatternIndex&) = delete;

  // Newest registration first; the nodes are the pool's.
  PatternNode* patterns = nullptr;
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
  bool built = false;  // the derived fields match the pattern list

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
// Frees the derived tables and zeroes firstByteTable; the list, the counts,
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
