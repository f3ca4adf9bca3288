// Which filter names the candidate starts of the long pass, chosen when the
// index is built from the estimated cost of each per byte of unrelated data:
// the filter's own work per byte plus the verification of the starts it lets
// through.
//
//   window   the window search over SHIFT (any processor): a dependent lookup
//            per window position, 1 / (mean jump) positions a byte; a zero
//            jump is a candidate.
//   buckets  the bucket filter (bucket_filter.h; SSE2 or AVX2): eight
//            independent lookups a start in a table of 512 KiB; its passes
//            grow with its buckets' fill until nearly every start passes.
//   hash     the hash filter (hash_filter.h; any processor): one lookup a
//            start in a table sized to the set, passing about 1.5% of the
//            starts at any size.
//
// The shares of passes are estimated from the tables' fill as if every byte
// of the text were as likely as any other; the constants are nanoseconds
// measured on one core of the machine in docs/performance.md. The estimates
// only decide which filter runs: every filter names every start where a
// pattern occurs, so the hits are the same whatever the choice.
#ifndef VORBASK_MATCHER_SCAN_CHOICE_H_
#define VORBASK_MATCHER_SCAN_CHOICE_H_

#include <cstdint>

namespace vorbask {

// How the long pass finds its candidate starts.
enum class LongScan : uint8_t {
  kWindow,   // the window jumps by SHIFT; its zero jumps are the candidates
  kBuckets,  // the bucket filter's passes are
  kHash,     // the hash filter's passes are
};

// "window", "buckets", "hash".
const char* LongScanName(LongScan scan) noexcept;

// Estimated nanoseconds per byte of each filter, from its estimated passes
// (the share of starts let through) and, for the window, its mean jump.
double WindowCost(double zeroJumpShare, double meanJump);
double BucketCost(double passShare);
double HashCost(double passShare);

}  // namespace vorbask

#endif  // VORBASK_MATCHER_SCAN_CHOICE_H_
