// A filter over the first bytes of the long patterns that names the buffer
// positions where one of them may begin, at one table lookup per position
// and no jumps (a bucketed shift-or). bucket_filter.cc tells how it is built,
// bucket_scan.cc how it is read.
//
// The long patterns are shared out among eight buckets. A position s passes
// a bucket when, at every offset j below 8 (and below the length of the
// bucket's shortest pattern), some pattern of the bucket has the two bytes
// buffer[s + j], buffer[s + j + 1] at its offsets j and j + 1. The pairs
// overlap, so eight lookups weigh nine bytes; a position that passes no
// bucket cannot begin a long pattern, and one that passes is a candidate for
// the verification, as a zero jump of the window search is.
#ifndef VORBASK_MATCHER_BUCKET_FILTER_H_
#define VORBASK_MATCHER_BUCKET_FILTER_H_

#include <cstdint>
#include <memory>

#include "matcher/byte_words.h"

namespace vorbask {

struct PatternEntry;

inline constexpr int32_t kFilterBuckets = 8;
// Offsets of a pattern the filter weighs; the table keeps one byte for each.
inline constexpr int32_t kFilterOffsets = 8;

// The pairs of bytes by which the table is indexed (a position's two bytes
// as a little-endian number).
inline constexpr int32_t kFilterDomains = kBytePairs;

struct BucketFilter {
  // By pair: byte 7 - j holds, per bucket, a bit that is set when no pattern
  // of the bucket can have that pair of bytes at its offset j.
  std::unique_ptr<uint64_t[]> ruledOut;

  // The entry of the pair at p.
  uint64_t EntryAt(const uint8_t* p) const { return ruledOut[LoadPair(p)]; }
};

// Fills the filter for `count` long patterns (3 bytes or more); false when
// memory runs out.
bool BucketFilterBuild(BucketFilter& filter, const PatternEntry* const* patterns,
                       int32_t count) noexcept;

// The estimated share of starts of unrelated data that some bucket passes,
// for `count` long patterns, before the filter is built (the sum over the
// buckets of the chances that bucket_filter.cc plans with).
double BucketFilterEstimate(const PatternEntry* const* patterns, int32_t count) noexcept;

// The starts s in [first, end) at which some bucket passes, in ascending
// order, written to out; returns their number. The buffer is buffer[0, n),
// with end <= n - 2 (long patterns have three bytes at least). Every kernel
// gives the same starts; the portable one looks at one start at a time.
int32_t BucketScanPortable(const BucketFilter& filter, const uint8_t* buffer, int32_t n,
                           int32_t first, int32_t end, int32_t* out);
int32_t BucketScanSse2(const BucketFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                       int32_t end, int32_t* out);
int32_t BucketScanAvx2(const BucketFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                       int32_t end, int32_t* out);

}  // namespace vorbask

#endif  // VORBASK_MATCHER_BUCKET_FILTER_H_
