// Case-folding multi-pattern search over byte buffers.
//
// Two layers: PatternMatcher checks arguments, answers the result codes and
// remembers whether it has been prepared; PatternIndex holds the patterns and
// the search tables and does the work. Patterns of one or two bytes ("short")
// are found through a first-byte table; longer ones through a Wu-Manber window
// over three-byte blocks (see pattern_search.cc for the algorithm).
//
// Result codes of the matcher layer:
//    1  pattern registered (Add)
//    0  Add: out of memory, nothing registered; Prepare: done
//   -2  the matcher has no PatternIndex
//   -3  null pattern or buffer pointer, or length <= 0
//   -4  the matcher was not ready and preparing it failed (Search)
//   -5  the search could not run for lack of memory: its scratch space, or
//       the rebuild after a registration made once it was ready (Search)
#ifndef VORBASK_MATCHER_PATTERN_MATCHER_H_
#define VORBASK_MATCHER_PATTERN_MATCHER_H_

#include <cstdint>
#include <memory>

#include "base/allocation.h"

namespace vorbask {

// Called once per hit with the hit's start position, the matched pattern's
// value and the user pointer given to the search.
using HitCallback = void (*)(int32_t position, int32_t value, void* user);

inline constexpr int32_t kMatcherNoIndex = -2;
inline constexpr int32_t kMatcherBadArgument = -3;
inline constexpr int32_t kMatcherNotReady = -4;
inline constexpr int32_t kMatcherOutOfMemory = -5;

// Patterns up to this long are short: the first-byte table finds them.
// Longer ones are long: the window search finds them.
inline constexpr int32_t kLongestShortPattern = 2;

// Default and largest window of the long-pattern search.
inline constexpr int32_t kMaxWindowLength = 256;

struct PatternIndex;          // pattern_index.h
struct PatternSearchScratch;  // pattern_search.cc

struct PatternMatcher {
  PatternIndex* index = nullptr;  // owned; null when its allocation failed
  bool ready = false;             // once a prepare has built the index
};

// A new matcher, not ready, with a new empty index of window 256 (or without
// an index when that allocation fails). Null when the matcher itself cannot
// be allocated.
PatternMatcher* PatternMatcherCreate() noexcept;
// Gives advice the large blocks of the matcher's index that registration
// and preparation fill whole (PatternIndexAdviseLargeBlocks): the owner's
// request for large pages. Null matcher or index is ignored.
void PatternMatcherAdviseLargeBlocks(PatternMatcher* matcher, LargeBlockAdvice advice) noexcept;
// Frees the index (if any) and the matcher; null is ignored.
void PatternMatcherFree(PatternMatcher* matcher) noexcept;

struct PatternMatcherDeleter {
  void operator()(PatternMatcher* matcher) const noexcept { PatternMatcherFree(matcher); }
};
using PatternMatcherPtr = std::unique_ptr<PatternMatcher, PatternMatcherDeleter>;

// The working memory of a search, kept by whoever searches often (the scan
// engine keeps one) so that a search allocates nothing. One scratch fits
// every matcher and every buffer length, and serves one search at a time.
// Null when memory runs out.
PatternSearchScratch* PatternSearchScratchCreate() noexcept;
void PatternSearchScratchFree(PatternSearchScratch* scratch) noexcept;

struct PatternSearchScratchDeleter {
  void operator()(PatternSearchScratch* scratch) const noexcept {
    PatternSearchScratchFree(scratch);
  }
};
using PatternSearchScratchPtr = std::unique_ptr<PatternSearchScratch, PatternSearchScratchDeleter>;

int32_t PatternMatcherAdd(PatternMatcher* matcher, const uint8_t* pattern, int32_t length,
                          bool caseSensitive, int32_t value) noexcept;
int32_t PatternMatcherPrepare(PatternMatcher* matcher) noexcept;
// Number of hits (0 or more), or -2, -3, -4, -5. A negative result comes
// before any call of the callback. Without a scratch the search allocates
// its own for the call (-5 when it cannot).
int32_t PatternMatcherSearch(PatternMatcher* matcher, const uint8_t* buffer, int32_t length,
                             HitCallback callback, void* user,
                             PatternSearchScratch* scratch = nullptr) noexcept;
// The same search, reporting and counting only the occurrences that hold
// both byte boundary - 1 and byte boundary: those that straddle the point
// where one piece of a stream ends and the next begins. -3 also for a
// boundary outside 1 .. length-1.
int32_t PatternMatcherSearchAcross(PatternMatcher* matcher, const uint8_t* buffer, int32_t length,
                                   int32_t boundary, HitCallback callback, void* user,
                                   PatternSearchScratch* scratch) noexcept;

// The length of the longest pattern registered, 0 with none (or without an
// index).
int32_t PatternMatcherLongestPattern(const PatternMatcher* matcher) noexcept;

}  // namespace vorbask

#endif  // VORBASK_MATCHER_PATTERN_MATCHER_H_
