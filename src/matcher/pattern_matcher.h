// Case-folding multi-pattern search over byte buffers.
//
// Two layers: PatternMatcher checks arguments and answers the result codes;
// PatternIndex holds the patterns and the search tables and does the work.
// Patterns of one or two bytes ("short") are found through a first-byte
// table; longer ones through a Wu-Manber window over three-byte blocks (see
// pattern_search.cc for the algorithm).
//
// A matcher is built in two steps: registrations, then one build of the
// index (PatternMatcherPrepare, or PatternMatcherBuild, which hands the
// matcher back read-only for sharing). Searches only read a built matcher;
// they never build it, so a search on a matcher that is not built (never
// prepared, or registered to since) fails with kNotReady. Once built and
// read-only, a matcher may be searched from many threads at once, each with
// its own scratch.
#ifndef VORBASK_MATCHER_PATTERN_MATCHER_H_
#define VORBASK_MATCHER_PATTERN_MATCHER_H_

#include <cstdint>
#include <experimental/propagate_const>
#include <memory>

#include "base/allocation.h"

namespace vorbask {

// Called once per hit with the hit's start position, the matched pattern's
// value and the user pointer given to the search.
using HitCallback = void (*)(int32_t position, int32_t value, void* user);

// What a registration or a build answers; the searches answer a number of
// hits, or one of the failures as the negative number it stands for.
enum class MatcherResult : int32_t {
  kDone = 0,          // registered (Add); built (Prepare)
  kNoIndex = -2,      // the matcher has no PatternIndex
  kBadArgument = -3,  // null pattern or buffer pointer, or length <= 0
  kNotReady = -4,     // the search's matcher is not built
  kOutOfMemory = -5,  // nothing registered or built; or no scratch for a search
};

inline constexpr int32_t kMatcherNoIndex = static_cast<int32_t>(MatcherResult::kNoIndex);
inline constexpr int32_t kMatcherBadArgument = static_cast<int32_t>(MatcherResult::kBadArgument);
inline constexpr int32_t kMatcherNotReady = static_cast<int32_t>(MatcherResult::kNotReady);
inline constexpr int32_t kMatcherOutOfMemory = static_cast<int32_t>(MatcherResult::kOutOfMemory);

// Patterns up to this long are short: the first-byte table finds them.
// Longer ones are long: the window search finds them.
inline constexpr int32_t kLongestShortPattern = 2;

// Default and largest window of the long-pattern search.
inline constexpr int32_t kMaxWindowLength = 256;

struct PatternIndex;          // pattern_index.h
struct PatternSearchScratch;  // pattern_search.cc

struct PatternMatcher {
  // Owned; null when its allocation failed. Read-only through a const
  // matcher, so that a built matcher shared as const cannot be changed.
  std::experimental::propagate_const<PatternIndex*> index = nullptr;
};

// A new matcher, not built, with a new empty index of window 256 (or without
// an index when that allocation fails). Null when the matcher itself cannot
// be allocated.
PatternMatcher* PatternMatcherCreate() noexcept;
// Gives advice the large blocks of the matcher's index that registration
// and preparation fill whole (PatternIndexAdviseLargeBlocks): the owner's
// request for large pages. Null matcher or index is ignored.
void PatternMatcherAdviseLargeBlocks(PatternMatcher* matcher, LargeBlockAdvice advice) noexcept;
// Frees the index (if any) and the matcher; null is ignored.
void PatternMatcherFree(const PatternMatcher* matcher) noexcept;

struct PatternMatcherDeleter {
  void operator()(const PatternMatcher* matcher) const noexcept { PatternMatcherFree(matcher); }
};
using PatternMatcherPtr = std::unique_ptr<PatternMatcher, PatternMatcherDeleter>;
// A built matcher that nothing changes any more: what searches share.
using BuiltMatcherPtr = std::unique_ptr<const PatternMatcher, PatternMatcherDeleter>;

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

// kDone, kNoIndex, kBadArgument, or kOutOfMemory with nothing registered.
// A registration after a build leaves the matcher not built.
MatcherResult PatternMatcherAdd(PatternMatcher* matcher, const uint8_t* pattern, int32_t length,
                                bool caseSensitive, int32_t value) noexcept;
// Builds the index from the registrations (nothing to do when it is built):
// kDone, kNoIndex, or kOutOfMemory with the matcher left not built.
MatcherResult PatternMatcherPrepare(PatternMatcher* matcher) noexcept;
// Prepares matcher and hands it back read-only; null for a null matcher,
// one without an index or a failed build (the matcher is then freed).
BuiltMatcherPtr PatternMatcherBuild(PatternMatcherPtr matcher) noexcept;
// Whether the matcher's index is built: what a search needs.
bool PatternMatcherReady(const PatternMatcher* matcher) noexcept;
// Number of hits (0 or more), or kMatcherNoIndex, kMatcherBadArgument,
// kMatcherNotReady, kMatcherOutOfMemory. A negative result comes before any
// call of the callback. Without a scratch the search allocates its own for
// the call (kMatcherOutOfMemory when it cannot).
int32_t PatternMatcherSearch(const PatternMatcher* matcher, const uint8_t* buffer, int32_t length,
                             HitCallback callback, void* user,
                             PatternSearchScratch* scratch = nullptr) noexcept;
// The same search, reporting and counting only the occurrences that hold
// both byte boundary - 1 and byte boundary: those that straddle the point
// where one piece of a stream ends and the next begins. -3 also for a
// boundary outside 1 .. length-1.
int32_t PatternMatcherSearchAcross(const PatternMatcher* matcher, const uint8_t* buffer,
                                   int32_t length, int32_t boundary, HitCallback callback,
                                   void* user, PatternSearchScratch* scratch) noexcept;

// The length of the longest pattern registered, 0 with none (or without an
// index).
int32_t PatternMatcherLongestPattern(const PatternMatcher* matcher) noexcept;

}  // namespace vorbask

#endif  // VORBASK_MATCHER_PATTERN_MATCHER_H_
