// The outer layer of the matcher: argument checks and result codes over a
// PatternIndex, whose `built` flag says whether it can be searched.
#include "matcher/pattern_matcher.h"

#include "base/allocation.h"
#include "matcher/pattern_index.h"

namespace vorbask {

// A matcher is returned even when its index could not be allocated; for such a matcher, the calls
// below answer kNoIndex, or 0 and false, and Free still releases it.
PatternMatcher* PatternMatcherCreate() noexcept {
  PatternMatcher* const matcher = TryMake<PatternMatcher>().release();
  // Without its index the matcher still lives and answers kNoIndex.
  if (matcher != nullptr) matcher->index = PatternIndexCreate();
  return matcher;
}

void PatternMatcherAdviseLargeBlocks(PatternMatcher* matcher, LargeBlockAdvice advice) noexcept {
  if (matcher != nullptr) PatternIndexAdviseLargeBlocks(matcher->index, advice);
}

// The matcher is const here, so propagate_const yields only a read-only index; get_underlying
// gives the plain pointer that freeing needs. The index goes first because its pointer is read
// from the matcher.
void PatternMatcherFree(const PatternMatcher* matcher) noexcept {
  if (matcher == nullptr) return;
  PatternIndexFree(std::experimental::get_underlying(matcher->index));
  delete matcher;
}

MatcherResult PatternMatcherAdd(PatternMatcher* matcher, const uint8_t* pattern, int32_t length,
                                bool caseSensitive, int32_t value) noexcept {
  // These checks repeat the ones PatternIndexAdd makes, so that its false can only mean memory ran
  // out.
  if (matcher == nullptr || matcher->index == nullptr) return MatcherResult::kNoIndex;
  if (pattern == nullptr || length <= 0) return MatcherResult::kBadArgument;
  return PatternIndexAdd(matcher->index, pattern, length, caseSensitive, value)
             ? MatcherResult::kDone
             : MatcherResult::kOutOfMemory;
}

MatcherResult PatternMatcherPrepare(PatternMatcher* matcher) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return MatcherResult::kNoIndex;
  return PatternIndexBuild(matcher->index) ? MatcherResult::kDone : MatcherResult::kOutOfMemory;
}

BuiltMatcherPtr PatternMatcherBuild(PatternMatcherPtr matcher) noexcept {
  // On failure the matcher is still owned by the parameter and is freed when it goes out of scope;
  // on success ownership moves to the read-only pointer with the same deleter.
  if (PatternMatcherPrepare(matcher.get()) != MatcherResult::kDone) return nullptr;
  return BuiltMatcherPtr(matcher.release());
}

bool PatternMatcherReady(const PatternMatcher* matcher) noexcept {
  return matcher != nullptr && matcher->index != nullptr && matcher->index->built;
}

int32_t PatternMatcherSearch(const PatternMatcher* matcher, const uint8_t* buffer, int32_t length,
                             HitCallback callback, void* user,
                             PatternSearchScratch* scratch) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return kMatcherNoIndex;
  // Checked here because PatternIndexSearch answers 0 for a null buffer or length <= 0, which
  // would pass for a search without hits.
  if (buffer == nullptr || length <= 0) return kMatcherBadArgument;
  if (!matcher->index->built) return kMatcherNotReady;
  return PatternIndexSearch(matcher->index, buffer, length, callback, user, scratch);
}

int32_t PatternMatcherSearchAcross(const PatternMatcher* matcher, const uint8_t* buffer,
                                   int32_t length, int32_t boundary, HitCallback callback,
                                   void* user, PatternSearchScratch* scratch) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return kMatcherNoIndex;
  // The boundary must lie strictly inside the buffer: for length 10, only 1 .. 9 pass.
  // PatternIndexSearchAcross merely asserts this.
  if (buffer == nullptr || length <= 0 || boundary <= 0 || boundary >= length) {
    return kMatcherBadArgument;
  }
  if (!matcher->index->built) return kMatcherNotReady;
  return PatternIndexSearchAcross(matcher->index, buffer, length, boundary, callback, user,
                                  scratch);
}

int32_t PatternMatcherLongestPattern(const PatternMatcher* matcher) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return 0;
  // Only registrations raise longestLength, so it holds whether or not the index is built or
  // reset.
  return matcher->index->longestLength;
}

}  // namespace vorbask
