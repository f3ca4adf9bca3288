// The cost model of the long pass's filters (scan_choice.h).
#include "matcher/scan_choice.h"

#include <algorithm>

namespace vorbask {
namespace {

// Verifying one candidate start: its prefix filters, key, run and search,
// with the cache misses of a large set.
constexpr double kVerifyNs = 12.0;
// A window position: one lookup that the next position waits for.
constexpr double kWindowPositionNs = 1.0;
// A start of the bucket filter, and of the hash filter.
constexpr double kBucketStartNs = 0.45;
constexpr double kHashStartNs = 1.2;

}  // namespace

const char* LongScanName(LongScan scan) noexcept {
  switch (scan) {
    case LongScan::kWindow:
      return "window";
    case LongScan::kBuckets:
      return "buckets";
    case LongScan::kHash:
      return "hash";
  }
  return "?";
}

double WindowCost(double zeroJumpShare, double meanJump) {
  return (kWindowPositionNs + zeroJumpShare * kVerifyNs) / std::max(meanJump, 1.0);
}

double BucketCost(double passShare) { return kBucketStartNs + passShare * kVerifyNs; }

double HashCost(double passShare) { return kHashStartNs + passShare * kVerifyNs; }

}  // namespace vorbask
