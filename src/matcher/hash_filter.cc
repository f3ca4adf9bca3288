// Building and reading the hash filter (hash_filter.h).
//
// The bit of a start is ((w & mask) * K) >> shift, w the eight bytes there
// as a little-endian word and K an odd constant: the multiplication carries
// every byte of the prefix into the top bits, which the shift keeps. The scan
// loads a word at every start (unaligned), looks its bit up, and writes the
// start down without a branch, advancing the count by the bit; the lookups
// of neighbouring starts do not depend on each other, so several wait for
// memory at once. The last starts, whose word would run past the buffer,
// load only the bytes there.
#include "matcher/hash_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/allocation.h"
#include "base/assertion.h"
#include "matcher/byte_words.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kWithoutCaseBits = ~(0x20 * kEveryByte);

// From 32 to 64 bits a pattern, from 2^12 to 2^25 bits (4 MiB): twice as
// many bits halve the passes, but past a few MiB every lookup waits for
// memory (docs/performance.md, "Which filter, by the set's size").
constexpr int32_t kBitsPerPatternLog = 5;
constexpr int32_t kFewestBitsLog = 12;
constexpr int32_t kMostBitsLog = 25;

int32_t BitsLog(int32_t count) {
  const auto needed = static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(count)));
  return std::clamp(needed + kBitsPerPatternLog, kFewestBitsLog, kMostBitsLog);
}

inline uint64_t BitOf(const HashFilter& filter, uint64_t word) {
  return ((word & filter.mask) * kHashFactor) >> filter.shift;
}

inline uint32_t Passes(const uint64_t* bits, uint64_t bit) {
  return static_cast<uint32_t>(bits[bit >> 6] >> (bit & 63)) & 1;
}

}  // namespace

double HashFilterEstimate(int32_t count) {
  return -std::expm1(-static_cast<double>(count) / std::exp2(BitsLog(count)));
}

bool HashFilterBuild(HashFilter& filter, const PatternEntry* const* patterns, int32_t count,
                     int32_t window) noexcept {
  VORBASK_ASSERT(count > 0 && window >= 3);
  const int32_t bitsLog = BitsLog(count);
  filter.prefix = std::min(window, 8);
  filter.mask = LowBytes(filter.prefix) & kWithoutCaseBits;
  filter.shift = 64 - bitsLog;
  const size_t words = size_t{1} << (bitsLog - 6);
  filter.bits = TryMakeZeroedArray<uint64_t>(words);
  if (!filter.bits) return false;
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead(patterns, i, count);
    // Folded bytes differ from the others only in case bits.
    const uint64_t bit = BitOf(filter, LoadWord(patterns[i]->FoldedBytes()));
    filter.bits[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  int64_t set = 0;
  for (size_t w = 0; w < words; ++w) set += PopCount(filter.bits[w]);
  filter.passShare = static_cast<double>(set) / std::exp2(bitsLog);
  return true;
}

int32_t HashScan(const HashFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                 int32_t end, int32_t* out) {
  VORBASK_ASSERT(0 <= first && first <= end && end <= n - filter.prefix + 1);
  const uint64_t* const bits = filter.bits.get();
  const uint64_t mask = filter.mask;
  const int32_t shift = filter.shift;
  const auto bitAt = [&](uint64_t word) { return ((word & mask) * kHashFactor) >> shift; };
  int32_t found = 0;
  int32_t s = first;
  // Four starts a turn, while all their words lie in the buffer.
  const int32_t wholeEnd = std::min(end, n - 7);
  for (; s + 4 <= wholeEnd; s += 4) {
    const uint32_t p0 = Passes(bits, bitAt(LoadWord(buffer + s)));
    const uint32_t p1 = Passes(bits, bitAt(LoadWord(buffer + s + 1)));
    const uint32_t p2 = Passes(bits, bitAt(LoadWord(buffer + s + 2)));
    const uint32_t p3 = Passes(bits, bitAt(LoadWord(buffer + s + 3)));
    out[found] = s;
    found += p0;
    out[found] = s + 1;
    found += p1;
    out[found] = s + 2;
    found += p2;
    out[found] = s + 3;
    found += p3;
  }
  for (; s < end; ++s) {
    out[found] = s;
    found += Passes(bits, bitAt(LoadUpTo8(buffer + s, n - s)));
  }
  return found;
}

}  // namespace vorbask
