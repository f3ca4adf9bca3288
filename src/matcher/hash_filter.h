// A filter over the first bytes of the long patterns for sets too large for
// the bucket filter (bucket_filter.h): one bit per hash of a pattern's first
// h = min(m, 8) bytes, m the window, and at every start the bit of the h
// bytes there.
//
// The hash ignores the case bit (0x20) of every byte, so that one bit stands
// for a pattern in every case and the buffer's bytes are hashed as they are,
// without folding: bytes that differ only in that bit share a bit, which
// costs passes, never a match. A start passes when its bit is set. Its table
// is sized to the set, 32 to 64 bits a pattern, so its share of passes (the
// share of set bits, as every start's bit is as good as random) stays at 1.5
// to 3% however large the set; the bucket filter's passes instead grow with
// its buckets' fill until nearly every start passes. Each position costs one
// load, a multiplication and a lookup in a table that may not fit the cache,
// more than the bucket filter's eight lookups in a table of 512 KiB as long
// as those buckets are sparse (long_tables.cc chooses between them).
#ifndef VORBASK_MATCHER_HASH_FILTER_H_
#define VORBASK_MATCHER_HASH_FILTER_H_

#include <cstdint>
#include <memory>

#include "base/allocation.h"

namespace vorbask {

struct PatternEntry;

struct HashFilter {
  uint64_t mask = 0;   // the h bytes of a little-endian word, less their case bits
  int32_t shift = 0;   // 64 - log2 of the number of bits
  int32_t prefix = 0;  // h
  ZeroedArray<uint64_t> bits;

  // The share of bits set: the chance that a start of unrelated data passes.
  double passShare = 0;
};

// Fills the filter for `count` long patterns, window m; false when memory
// runs out.
bool HashFilterBuild(HashFilter& filter, const PatternEntry* const* patterns, int32_t count,
                     int32_t window) noexcept;

// The estimated share of passes of the filter for `count` patterns, before
// it is built.
double HashFilterEstimate(int32_t count);

// The starts s in [first, end) whose bit is set, in ascending order, written
// to out; returns their number. The buffer is buffer[0, n), with
// end <= n - h + 1.
int32_t HashScan(const HashFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                 int32_t end, int32_t* out);

}  // namespace vorbask

#endif  // VORBASK_MATCHER_HASH_FILTER_H_
