// Reading the bucket filter (bucket_filter.h) over a stretch of the buffer.
//
// Let E(p) be the table entry of position p's pair, byte 7 - j holding the
// buckets ruled out at offset j. The buckets ruled out at start s are the OR
// over j of byte 7 - j of E(s + j): the shift-or of E over the positions.
// Eight positions at a time, V(i) = the OR of E(i + t) shifted up by t
// bytes, t = 0..7, is a 15-byte number whose byte g gathers offsets at start
// i + g - 7. The starts [i - 8, i) then need V(i - 8) from byte 7 on and
// V(i) up to byte 6:
//     R = V(i - 8) >> 7 bytes  |  V(i) << 1 byte,
// and byte q of R rules buckets out at start i - 8 + q; a byte with a clear
// bit is a candidate. Each position is looked up once. Wider registers hold
// V of more blocks side by side.
//
// The kernels read two bytes from every position up to the eighth after the
// last start they give out; the starts near the end of the buffer, whose
// lookups would run past it, are done one by one with the pairs that fit
// (a pair past the end rules nothing out; the verification finds that the
// pattern does not fit).
#include <bit>
#include <cstring>

#include "base/assertion.h"
#include "matcher/bucket_filter.h"
#include "matcher/search_path.h"

#if VORBASK_MATCHER_X86
#include <immintrin.h>
#endif

namespace vorbask {
namespace {

// Positions looked up per block.
constexpr int32_t kBlock = 8;
// The last byte a block at i reads is at i + kBlock (the pair of i + 7).
constexpr int32_t kBlockReach = kBlock;

constexpr uint32_t kAllRuledOut = 0xFF;

// Starts [from, end) one at a time.
int32_t ScanEach(const BucketFilter& filter, const uint8_t* buffer, int32_t n, int32_t from,
                 int32_t end, int32_t* out) {
  int32_t found = 0;
  for (int32_t s = from; s < end; ++s) {
    uint32_t ruledOut = 0;
    for (int32_t j = 0; j < kFilterOffsets && j + 1 < n - s; ++j) {
      ruledOut |= filter.EntryAt(buffer + s + j) >> 8 * (kFilterOffsets - 1 - j) & 0xFF;
    }
    out[found] = s;
    found += ruledOut != kAllRuledOut;
  }
  return found;
}

// The set bits of every byte value, in ascending order (the rest zero), and
// their number: a byte of candidate bits becomes its starts without a branch
// per candidate, which matters where most blocks have some.
struct BitPositions {
  uint8_t at[256][8];
  uint8_t count[256];
};

constexpr BitPositions kBitPositions = [] {
  BitPositions table{};
  for (int32_t value = 0; value < 256; ++value) {
    int32_t count = 0;
    for (int32_t bit = 0; bit < 8; ++bit) {
      if (value >> bit & 1) table.at[value][count++] = static_cast<uint8_t>(bit);
    }
    table.count[value] = static_cast<uint8_t>(count);
  }
  return table;
}();

// Candidate bits for the starts [base, base + bits), less those at or past
// end.
inline uint32_t BelowEnd(uint32_t candidates, int32_t base, int32_t end, int32_t bits) {
  VORBASK_ASSERT(base < end);
  return end - base >= bits ? candidates : candidates & ((uint32_t{1} << (end - base)) - 1);
}

}  // namespace

#if VORBASK_MATCHER_X86

#if defined(__i386__)
#define VORBASK_TARGET_SSE2 __attribute__((target("sse2")))
#else
#define VORBASK_TARGET_SSE2
#endif
#define VORBASK_TARGET_AVX2 __attribute__((target("avx2")))

namespace {

// E(p + T) shifted up by T bytes.
template <int T>
VORBASK_TARGET_SSE2 inline __m128i Shifted(const uint64_t* table, const uint8_t* p) {
  const __m128i e = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + LoadPair(p + T)));
  if constexpr (T == 0) return e;
  return _mm_slli_si128(e, T);
}

// V(p).
VORBASK_TARGET_SSE2 inline __m128i Block(const uint64_t* table, const uint8_t* p) {
  const __m128i a = _mm_or_si128(Shifted<0>(table, p), Shifted<1>(table, p));
  const __m128i b = _mm_or_si128(Shifted<2>(table, p), Shifted<3>(table, p));
  const __m128i c = _mm_or_si128(Shifted<4>(table, p), Shifted<5>(table, p));
  const __m128i d = _mm_or_si128(Shifted<6>(table, p), Shifted<7>(table, p));
  return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
}

// Writes the starts base + q of the set bits q of an 8-bit mask; may write
// up to 8 values past the last (kCandidateSlack).
VORBASK_TARGET_SSE2 inline int32_t EmitSse2(uint32_t candidates, int32_t base, int32_t* out) {
  VORBASK_ASSERT(candidates <= 0xFF);
  const __m128i positions =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPositions.at[candidates]));
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_unpacklo_epi8(positions, zero);
  const __m128i starts = _mm_set1_epi32(base);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_add_epi32(_mm_unpacklo_epi16(wide, zero), starts));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                   _mm_add_epi32(_mm_unpackhi_epi16(wide, zero), starts));
  return kBitPositions.count[candidates];
}

VORBASK_TARGET_SSE2 int32_t ScanSse2(const BucketFilter& filter, const uint8_t* buffer, int32_t n,
                                     int32_t first, int32_t end, int32_t* out) {
  const uint64_t* const table = filter.ruledOut.get();
  int32_t found = 0;
  int32_t done = first;  // the starts below are given out
  if (kBlockReach < n - first) {
    const __m128i allOnes = _mm_set1_epi8(-1);
    __m128i previous = Block(table, buffer + first);
    for (int32_t i = first + kBlock; kBlockReach < n - i && done < end; i += kBlock) {
      const __m128i block = Block(table, buffer + i);
      const __m128i r = _mm_or_si128(_mm_srli_si128(previous, 7), _mm_slli_si128(block, 1));
      const auto candidates =
          static_cast<uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(r, allOnes)) & 0xFF);
      if (candidates != 0) {
        found += EmitSse2(BelowEnd(candidates, i - kBlock, end, 8), i - kBlock, out + found);
      }
      previous = block;
      done = i;
    }
  }
  return found + ScanEach(filter, buffer, n, done, end, out + found);
}

// E(p + T) in the low half and E(p + 8 + T) in the high half, each shifted
// up by T bytes.
template <int T>
VORBASK_TARGET_AVX2 inline __m256i ShiftedPair(const uint64_t* table, const uint8_t* p) {
  const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + LoadPair(p + T)));
  const __m128i high =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + LoadPair(p + kBlock + T)));
  const __m256i pair = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  if constexpr (T == 0) return pair;
  return _mm256_slli_si256(pair, T);
}

// [V(p), V(p + 8)].
VORBASK_TARGET_AVX2 inline __m256i BlockPair(const uint64_t* table, const uint8_t* p) {
  const __m256i a = _mm256_or_si256(ShiftedPair<0>(table, p), ShiftedPair<1>(table, p));
  const __m256i b = _mm256_or_si256(ShiftedPair<2>(table, p), ShiftedPair<3>(table, p));
  const __m256i c = _mm256_or_si256(ShiftedPair<4>(table, p), ShiftedPair<5>(table, p));
  const __m256i d = _mm256_or_si256(ShiftedPair<6>(table, p), ShiftedPair<7>(table, p));
  return _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
}

// As EmitSse2, for a 16-bit mask.
VORBASK_TARGET_AVX2 inline int32_t EmitAvx2(uint32_t candidates, int32_t base, int32_t* out) {
  VORBASK_ASSERT(candidates <= 0xFFFF);
  int32_t found = 0;
  for (int32_t half = 0; half < 2; ++half) {
    const uint32_t bits = candidates >> 8 * half & 0xFF;
    const __m256i positions = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPositions.at[bits])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + found),
                        _mm256_add_epi32(positions, _mm256_set1_epi32(base + 8 * half)));
    found += kBitPositions.count[bits];
  }
  return found;
}

VORBASK_TARGET_AVX2 int32_t ScanAvx2(const BucketFilter& filter, const uint8_t* buffer, int32_t n,
                                     int32_t first, int32_t end, int32_t* out) {
  constexpr int32_t kPair = 2 * kBlock;
  const uint64_t* const table = filter.ruledOut.get();
  int32_t found = 0;
  int32_t done = first;
  if (kPair + kBlockReach < n - first) {
    const __m256i allOnes = _mm256_set1_epi8(-1);
    // As if a pair had come before, with V(first) in its high half.
    __m256i previous =
        _mm256_inserti128_si256(_mm256_setzero_si256(), Block(table, buffer + first), 1);
    for (int32_t i = first + kBlock; kBlock + kBlockReach < n - i && done < end; i += kPair) {
      // [V(i), V(i + 8)], and [V(i - 8), V(i)] beside it.
      const __m256i pair = BlockPair(table, buffer + i);
      const __m256i before = _mm256_permute2x128_si256(previous, pair, 0x21);
      const __m256i r = _mm256_or_si256(_mm256_srli_si256(before, 7), _mm256_slli_si256(pair, 1));
      const auto bytes = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(r, allOnes)));
      // Bytes 0..7: starts i - 8 + q; bytes 16..23: starts i + q.
      const uint32_t candidates = ~((bytes & 0xFF) | (bytes >> 8 & 0xFF00)) & 0xFFFF;
      if (candidates != 0) {
        found += EmitAvx2(BelowEnd(candidates, i - kBlock, end, 16), i - kBlock, out + found);
      }
      previous = pair;
      done = i + kBlock;
    }
  }
  return found + ScanSse2(filter, buffer, n, done, end, out + found);
}

}  // namespace

int32_t BucketScanSse2(const BucketFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                       int32_t end, int32_t* out) {
  VORBASK_ASSERT(0 <= first && first <= end && end <= n - 2);
  return ScanSse2(filter, buffer, n, first, end, out);
}

int32_t BucketScanAvx2(const BucketFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                       int32_t end, int32_t* out) {
  VORBASK_ASSERT(0 <= first && first <= end && end <= n - 2);
  return ScanAvx2(filter, buffer, n, first, end, out);
}

#else  // not x86: the portable kernel stands in for the others

int32_t BucketScanSse2(const BucketFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                       int32_t end, int32_t* out) {
  VORBASK_ASSERT(0 <= first && first <= end && end <= n - 2);
  return ScanEach(filter, buffer, n, first, end, out);
}

int32_t BucketScanAvx2(const BucketFilter& filter, const uint8_t* buffer, int32_t n, int32_t first,
                       int32_t end, int32_t* out) {
  VORBASK_ASSERT(0 <= first && first <= end && end <= n - 2);
  return ScanEach(filter, buffer, n, first, end, out);
}

#endif

int32_t BucketScanPortable(const BucketFilter& filter, const uint8_t* buffer, int32_t n,
                           int32_t first, int32_t end, int32_t* out) {
  VORBASK_ASSERT(0 <= first && first <= end && end <= n - 2);
  return ScanEach(filter, buffer, n, first, end, out);
}

}  // namespace vorbask
