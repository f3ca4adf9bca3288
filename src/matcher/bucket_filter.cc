// Building the bucket filter (bucket_filter.h).
//
// Which patterns share a bucket decides how often the filter lets a position
// through for nothing. A bucket is as weak as its shortest pattern (offsets
// past a pattern's end must let everything through), and the more patterns a
// bucket holds, the more pairs each of its offsets lets through. So the
// patterns are taken by length class (3, 4, ..., 8 bytes, and 9 or more,
// from which on all eight pairs are whole), and the buckets are dealt out to
// runs of neighbouring classes so as to make an estimate of the passes
// smallest: a bucket of x patterns whose shortest has e bytes is weighed as
// (x / N)^(e - 1), N a quarter of the 65,536 pairs. That weight is not capped
// at 1, though a chance is: capped, a full bucket would weigh no more than
// one nearly full, and the cheapest plan for a large set would pile every
// pattern into one bucket (100,000 random signatures did, and nearly every
// start passed).
// Past a quarter, where the weight is no chance at all, the buckets are
// planned by that chance instead, estimated apart (it also decides whether
// the bucket filter runs at all, scan_choice.h): a
// bucket of x patterns allows at an offset about a share
// f = 1 - exp(-x v / 65,536) of the pairs (v the pairs a pattern allows
// there: 1, 2 or 4 with the cases of its letters), and passes a position of
// unrelated data with a chance of about f^(e - 1).
// Within a run the patterns keep the long order
// (by their first three bytes), and each bucket takes a contiguous share:
// patterns that begin alike share a bucket, which keeps the set of pairs at
// each offset narrow.
//
// The table starts with every bucket ruled out everywhere; each pattern then
// clears its bucket's bit, at each offset, for the pairs it may have there:
// its folded bytes in both cases (or, for an exact-case pattern, its own
// bytes), and any second byte at its last offset, where the pair runs past
// its end.
#include "matcher/bucket_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/allocation.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

// Length classes 3 .. 9 (9: nine bytes or more).
constexpr int32_t kFirstClassLength = 3;
constexpr int32_t kLastClassLength = kFilterOffsets + 1;
constexpr int32_t kClasses = kLastClassLength - kFirstClassLength + 1;

int32_t ClassOf(const PatternEntry* entry) {
  return std::min(entry->length, kLastClassLength) - kFirstClassLength;
}

// The bytes a pattern accepts at offset j: its own for an exact-case pattern,
// else the bytes that fold to its folded byte, which are that byte and, for
// an upper-case letter, its lower case.
static_assert(FoldChangesOnlyLowerLetters(), "the bytes that fold to f are f and its lower case");
int32_t AcceptedBytes(const PatternEntry* entry, int32_t j, uint8_t (&out)[2]) {
  if (entry->caseSensitive) {
    out[0] = entry->ByteAt(j);
    return 1;
  }
  const uint8_t folded = entry->FoldedBytes()[j];
  out[0] = folded;
  if (folded < 'A' || folded > 'Z') return 1;
  out[1] = static_cast<uint8_t>(folded + kCaseDistance);
  return 2;
}

// The pairs a pattern allows at its first offset.
int32_t PairsAllowed(const PatternEntry* entry) {
  uint8_t bytes[2];
  return AcceptedBytes(entry, 0, bytes) * AcceptedBytes(entry, 1, bytes);
}

// Which buckets each length class gets: a run of neighbouring classes shares
// `buckets` buckets from `firstBucket` on.
struct ClassShare {
  int32_t firstBucket = 0;
  int32_t buckets = 0;
  int32_t patterns = 0;  // of the whole run
};

class BucketPlan {
 public:
  BucketPlan(const PatternEntry* const* patterns, int32_t count) {
    double pairs = 0;
    for (int32_t i = 0; i < count; ++i) {
      PrefetchAhead(patterns, i, count);
      ++classCount_[ClassOf(patterns[i])];
      pairs += PairsAllowed(patterns[i]);
    }
    pairsPerPattern_ = count > 0 ? pairs / count : 1;
    Plan(&BucketPlan::Weight);
    if (overfull_) Plan(&BucketPlan::Chance);
  }

  const ClassShare& ShareOf(int32_t cls) const { return share_[cls]; }
  // The plan's chance of passing a position of unrelated data.
  double Passes() const { return std::min(1.0, passes_); }

 private:
  using Measure = double (BucketPlan::*)(int32_t x, int32_t length, int32_t buckets) const;

  // The weight of `buckets` buckets sharing x patterns whose shortest has
  // `length` bytes.
  double Weight(int32_t x, int32_t length, int32_t buckets) const {
    return buckets * std::pow(x / (buckets * kScale), length - 1);
  }

  // Their chance of passing a position.
  double Chance(int32_t x, int32_t length, int32_t buckets) const {
    const double fill = -std::expm1(-x * pairsPerPattern_ / (buckets * double{kFilterDomains}));
    return buckets * std::pow(fill, length - 1);
  }

  // Over the non-empty classes in order, the cheapest way to cut them into
  // runs and give each run some of the buckets (dynamic programming), by
  // `measure`.
  void Plan(Measure measure) {
    int32_t classes[kClasses];
    int32_t used = 0;
    for (int32_t c = 0; c < kClasses; ++c) {
      if (classCount_[c] > 0) classes[used++] = c;
    }
    if (used == 0) return;
    constexpr double kNone = 1e300;
    // best[i][k]: classes[0, i) in runs using k buckets; from[i][k]: where
    // the last run starts and how many buckets it takes.
    double best[kClasses + 1][kFilterBuckets + 1];
    int32_t fromClass[kClasses + 1][kFilterBuckets + 1] = {};
    int32_t fromBuckets[kClasses + 1][kFilterBuckets + 1] = {};
    for (auto& row : best) std::fill(std::begin(row), std::end(row), kNone);
    best[0][0] = 0;
    for (int32_t i = 1; i <= used; ++i) {
      int32_t runPatterns = 0;
      for (int32_t a = i - 1; a >= 0; --a) {
        runPatterns += classCount_[classes[a]];
        const int32_t length = classes[a] + kFirstClassLength;
        for (int32_t k = 0; k < kFilterBuckets; ++k) {
          if (best[a][k] >= kNone) continue;
          for (int32_t take = 1; k + take <= kFilterBuckets; ++take) {
            const double cost = best[a][k] + (this->*measure)(runPatterns, length, take);
            if (cost < best[i][k + take]) {
              best[i][k + take] = cost;
              fromClass[i][k + take] = a;
              fromBuckets[i][k + take] = take;
            }
          }
        }
      }
    }
    int32_t k = 1;
    for (int32_t t = 1; t <= kFilterBuckets; ++t) {
      if (best[used][t] < best[used][k]) k = t;
    }
    passes_ = 0;
    overfull_ = false;
    for (int32_t i = used; i > 0;) {
      const int32_t a = fromClass[i][k];
      const int32_t take = fromBuckets[i][k];
      k -= take;
      int32_t runPatterns = 0;
      for (int32_t c = a; c < i; ++c) runPatterns += classCount_[classes[c]];
      for (int32_t c = a; c < i; ++c) share_[classes[c]] = ClassShare{k, take, runPatterns};
      passes_ += Chance(runPatterns, classes[a] + kFirstClassLength, take);
      overfull_ = overfull_ || runPatterns > take * kScale;
      i = a;
    }
  }

  int32_t classCount_[kClasses] = {};
  // A quarter of the domains: the weight's unit of patterns per bucket.
  static constexpr double kScale = kFilterDomains / 4;
  double pairsPerPattern_ = 1;  // v, over all patterns
  double passes_ = 0;
  bool overfull_ = false;  // a bucket of the plan holds more than kScale patterns
  ClassShare share_[kClasses];
};

class TableFiller {
 public:
  explicit TableFiller(BucketFilter& filter) : filter_(filter) {}

  void Add(const PatternEntry* entry, int32_t bucket) {
    shortest_[bucket] = std::min(shortest_[bucket], entry->length);
    const int32_t offsets = std::min(entry->length, kFilterOffsets);
    for (int32_t j = 0; j < offsets; ++j) {
      uint8_t firsts[2];
      const int32_t firstCount = AcceptedBytes(entry, j, firsts);
      for (int32_t f = 0; f < firstCount; ++f) {
        if (j + 1 < entry->length) {
          uint8_t seconds[2];
          const int32_t secondCount = AcceptedBytes(entry, j + 1, seconds);
          for (int32_t s = 0; s < secondCount; ++s) Allow(firsts[f] | seconds[s] << 8, bucket, j);
        } else {
          AllowAnySecond(firsts[f], bucket, j);
        }
      }
    }
  }

  // Offsets past a bucket's shortest pattern let everything through.
  void Finish() {
    uint64_t everywhere = 0;
    for (int32_t b = 0; b < kFilterBuckets; ++b) {
      for (int32_t j = shortest_[b]; j < kFilterOffsets; ++j) everywhere |= Bit(b, j);
    }
    if (everywhere == 0) return;
    for (int32_t d = 0; d < kFilterDomains; ++d) filter_.ruledOut[d] &= ~everywhere;
  }

 private:
  static uint64_t Bit(int32_t bucket, int32_t offset) {
    return uint64_t{1} << (8 * (kFilterOffsets - 1 - offset) + bucket);
  }

  void Allow(uint32_t pair, int32_t bucket, int32_t offset) {
    filter_.ruledOut[pair] &= ~Bit(bucket, offset);
  }

  // Every domain whose first byte is `first`; done once per bucket, offset
  // and byte.
  void AllowAnySecond(uint8_t first, int32_t bucket, int32_t offset) {
    const uint32_t mark = (bucket * kFilterOffsets + offset) * 256 + first;
    uint64_t& word = anySecondDone_[mark / 64];
    const uint64_t bit = uint64_t{1} << (mark % 64);
    if (word & bit) return;
    word |= bit;
    for (uint32_t second = 0; second < 256; ++second) {
      Allow(first | second << 8, bucket, offset);
    }
  }

  BucketFilter& filter_;
  int32_t shortest_[kFilterBuckets] = {kFilterOffsets, kFilterOffsets, kFilterOffsets,
                                       kFilterOffsets, kFilterOffsets, kFilterOffsets,
                                       kFilterOffsets, kFilterOffsets};
  uint64_t anySecondDone_[kFilterBuckets * kFilterOffsets * 256 / 64] = {};
};

}  // namespace

double BucketFilterEstimate(const PatternEntry* const* patterns, int32_t count) noexcept {
  return BucketPlan(patterns, count).Passes();
}

bool BucketFilterBuild(BucketFilter& filter, const PatternEntry* const* patterns,
                       int32_t count) noexcept {
  filter.ruledOut = TryMakeArray<uint64_t>(kFilterDomains);
  if (!filter.ruledOut) return false;
  std::fill_n(filter.ruledOut.get(), kFilterDomains, ~uint64_t{0});

  const BucketPlan plan(patterns, count);
  // Patterns of each run dealt out so far, by the run's first bucket.
  int32_t dealt[kFilterBuckets] = {};
  TableFiller filler(filter);
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead(patterns, i, count);
    // The run's patterns in long order, cut into equal shares.
    const ClassShare& share = plan.ShareOf(ClassOf(patterns[i]));
    const int64_t rank = dealt[share.firstBucket]++;
    const auto within = static_cast<int32_t>(rank * share.buckets / share.patterns);
    filler.Add(patterns[i], share.firstBucket + within);
  }
  filler.Finish();
  return true;
}

}  // namespace vorbask
