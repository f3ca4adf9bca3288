// The instruction sets a search may use, and which of them this processor
// offers.
//
// One build runs everywhere: the kernels that use wider instructions are
// compiled for them function by function (target attributes, never a
// build-wide -march) and are only called when the processor has them. Each
// index takes the best path on its creation; tests, fuzzers and benchmarks
// may force any path the processor supports (PatternIndexSetSearchPath), and
// every path finds the same hits in the same order.
//
//   kBaseline  plain C++ only: the window search over the SHIFT table.
//   kSse2      SSE2: the bucket filter (bucket_filter.h) finds the candidate
//              starts 8 at a time, in place of the window search.
//   kAvx2      AVX2: the bucket filter 16 starts at a time.
#ifndef VORBASK_MATCHER_SEARCH_PATH_H_
#define VORBASK_MATCHER_SEARCH_PATH_H_

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define VORBASK_MATCHER_X86 1
#else
#define VORBASK_MATCHER_X86 0
#endif

namespace vorbask {

enum class SearchPath : uint8_t { kBaseline, kSse2, kAvx2 };

// Every path, from the plainest up.
inline constexpr SearchPath kSearchPaths[] = {SearchPath::kBaseline, SearchPath::kSse2,
                                              SearchPath::kAvx2};

// "baseline", "sse2", "avx2".
const char* SearchPathName(SearchPath path) noexcept;

// Whether this processor (and its operating system, for the wider
// registers) can run the path. Asked of the processor once.
bool SearchPathSupported(SearchPath path) noexcept;

// The widest supported path.
SearchPath BestSearchPath() noexcept;

}  // namespace vorbask

#endif  // VORBASK_MATCHER_SEARCH_PATH_H_
