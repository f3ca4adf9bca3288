// The search tables of the long patterns (three bytes or more), in the
// compact form the search reads them in.
//
// SHIFT is one byte per block key. It is indexed by the key of the buffer's
// own bytes, unfolded: folding never changes the low four bits of a byte, so
// only the second and third byte of a block need it, and the entries of keys
// whose second or third byte is a lower-case letter repeat those of the
// folded key. The window never needs a fold before its lookup.
//
// HASH is kept as the set of keys that begin some long pattern (one bit per
// key) with the count of such keys before every 64 keys, so a key's run of
// the sorted long patterns is found with one population count. Inside a run,
// the entries are sorted by their folded bytes, highest first, and entries
// with equal folded bytes share one node: the nodes that are prefixes of a
// text are then the text's "floor" node (the highest node not above it) and
// that node's chain of prefixes, visited in array order.
//
// The window's SHIFT lookups may give way to the bucket filter
// (bucket_filter.h) or the hash filter (hash_filter.h), which name the
// candidate starts without jumps; scan_choice.h tells which runs. Only the
// table of the filter that runs is built.
//
// Runs of one byte (zeros in executables, spaces in text) are passed over
// whole: a pattern that begins with k copies of a byte x and is not all x
// cannot begin where x repeats more than k times, so past the longest such
// k for x, only the last k starts of a run of x can begin a pattern.
//
// Two prefix filters, one bit per hash of a long pattern's first folded bytes
// (eight of them for patterns of eight bytes or more, min(m, 8) for shorter
// ones), turn most windows away before their run is looked at. Kept apart,
// the patterns of eight bytes or more are filtered on eight bytes even when a
// few shorter ones make m small.
#ifndef VORBASK_MATCHER_LONG_TABLES_H_
#define VORBASK_MATCHER_LONG_TABLES_H_

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "base/allocation.h"
#include "base/assertion.h"
#include "matcher/block_key.h"
#include "matcher/bucket_filter.h"
#include "matcher/byte_words.h"
#include "matcher/hash_filter.h"
#include "matcher/scan_choice.h"
#include "matcher/search_path.h"

namespace vorbask {

struct PatternEntry;

// One distinct folded long pattern: the entries that share its folded bytes.
// Trivial to construct, so that a build's array of a million nodes is not
// written once by constructors before the build fills every node.
struct LongNode {
  uint64_t head;          // the first 8 folded bytes, zero past length
  const uint8_t* folded;  // length bytes, then padding
  int32_t length;
  // The longest node of the same run that is a proper prefix of this one, or
  // -1. Always later in the array.
  int32_t prefix;
  // A node of one entry keeps that entry's value and case flag, so that it
  // is reported without reading the entry; a node of several keeps where
  // they start in the sorted long patterns.
  union {
    int32_t value;       // entryCount 1
    int32_t firstEntry;  // entryCount above 1
  };
  uint32_t entryCount : 31;
  uint32_t caseSensitive : 1;  // of the one entry
};
static_assert(std::is_trivially_default_constructible_v<LongNode>);

// 64 consecutive keys: which of them begin a long pattern, and how many keys
// below them do.
struct KeyWord {
  uint64_t bits = 0;
  int32_t keysBelow = 0;
};

inline constexpr uint64_t kPrefixHashFactor = 0x9E3779B97F4A7C15ULL;

// A prefix filter's fields as plain values, which the compiler can keep in
// registers through a loop over many words.
struct PrefixFilterView {
  uint64_t mask;
  int32_t shift;
  const uint64_t* bits;  // null for the empty set

  // The bit that stands for the prefix of `word`.
  uint64_t BitOf(uint64_t word) const { return ((word & mask) * kPrefixHashFactor) >> shift; }

  // Whether the prefix of `word` may be in the set.
  bool MayHold(uint64_t word) const {
    if (bits == nullptr) return false;
    const uint64_t bit = BitOf(word);
    return (bits[bit >> 6] >> (bit & 63)) & 1;
  }
};

// A set of hashed prefixes of one length, one bit each.
struct PrefixFilter {
  uint64_t mask = 0;           // the prefix's bytes in a little-endian word
  int32_t shift = 0;           // 64 - log2 of the number of bits
  ZeroedArray<uint64_t> bits;  // null for the empty set

  PrefixFilterView View() const { return {mask, shift, bits.get()}; }
  bool MayHold(uint64_t word) const { return View().MayHold(word); }
};

struct LongTables {
  int32_t window = 0;  // m
  SearchPath path = SearchPath::kBaseline;
  LongScan scan = LongScan::kWindow;

  // kWindow: by block key of unfolded bytes, the SHIFT value, 255 standing
  // for 255 and (when m is 256) for 256, which is always safe to jump less.
  std::unique_ptr<uint8_t[]> shift;
  BucketFilter buckets;  // kBuckets
  HashFilter hash;       // kHash

  // Run of the sorted long patterns by the key of their first block.
  ZeroedArray<KeyWord> keyWords;            // 2^20 keys, 64 a word
  std::unique_ptr<int32_t[]> keyFirstNode;  // per key that begins a pattern, in key order;
                                            // then nodeCount
  std::unique_ptr<LongNode[]> nodes;
  int32_t nodeCount = 0;

  PrefixFilter wordPrefixes;   // first 8 bytes of the patterns of 8 bytes or more
  PrefixFilter shortPrefixes;  // first min(m, 8) bytes of the shorter ones

  // By folded byte x: no long pattern begins where x repeats this many times
  // (one more than the longest run of x that begins a pattern); kNoRunLimit
  // when a pattern is all x.
  std::array<int32_t, 256> runLimit{};
};

inline constexpr int32_t kNoRunLimit = INT32_MAX;

// Builds the tables of `count` long patterns sorted in long order, window m,
// for a search on `path` with the filter of least estimated cost on it
// (scan_choice.h), or with `forced`; `advice` is given the node array. Null
// when memory runs out.
std::unique_ptr<LongTables> LongTablesBuild(const PatternEntry* const* patterns, int32_t count,
                                            int32_t window, SearchPath path,
                                            std::optional<LongScan> forced,
                                            LargeBlockAdvice advice = nullptr) noexcept;

// Whether `key` begins a long pattern, and the number of such keys below it:
// its place in keyFirstNode.
inline bool LongTablesKeyStartsPattern(const LongTables& tables, uint32_t key) {
  VORBASK_ASSERT(key <= kLastBlockKey);
  return (tables.keyWords[key >> 6].bits >> (key & 63)) & 1;
}

inline int32_t LongTablesKeysBelow(const LongTables& tables, uint32_t key) {
  VORBASK_ASSERT(key <= kLastBlockKey);
  const KeyWord& word = tables.keyWords[key >> 6];
  return word.keysBelow + PopCount(word.bits & ((uint64_t{1} << (key & 63)) - 1));
}

}  // namespace vorbask

#endif  // VORBASK_MATCHER_LONG_TABLES_H_
