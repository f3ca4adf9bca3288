// The outer layer of the matcher: argument checks, result codes and the
// `ready` flag over a PatternIndex.
#include "matcher/pattern_matcher.h"

#include "base/allocation.h"
#include "matcher/pattern_index.h"

namespace vorbask {

PatternMatcher* PatternMatcherCreate() noexcept {
  PatternMatcher* const matcher = TryMake<PatternMatcher>().release();
  // Without its index the matcher still lives and answers -2.
  if (matcher != nullptr) matcher->index = PatternIndexCreate();
  return matcher;
}

void PatternMatcherAdviseLargeBlocks(PatternMatcher* matcher, LargeBlockAdvice advice) noexcept {
  if (matcher != nullptr) PatternIndexAdviseLargeBlocks(matcher->index, advice);
}

void PatternMatcherFree(PatternMatcher* matcher) noexcept {
  if (matcher == nullptr) return;
  PatternIndexFree(matcher->index);
  delete matcher;
}

int32_t PatternMatcherAdd(PatternMatcher* matcher, const uint8_t* pattern, int32_t length,
                          bool caseSensitive, int32_t value) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return kMatcherNoIndex;
  if (pattern == nullptr || length <= 0) return kMatcherBadArgument;
  return PatternIndexAdd(matcher->index, pattern, length, caseSensitive, value);
}

int32_t PatternMatcherPrepare(PatternMatcher* matcher) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return kMatcherNoIndex;
  if (!matcher->ready && PatternIndexBuild(matcher->index)) matcher->ready = true;
  return 0;
}

int32_t PatternMatcherSearch(PatternMatcher* matcher, const uint8_t* buffer, int32_t length,
                             HitCallback callback, void* user,
                             PatternSearchScratch* scratch) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return kMatcherNoIndex;
  if (buffer == nullptr || length <= 0) return kMatcherBadArgument;
  if (!matcher->ready) PatternMatcherPrepare(matcher);
  if (!matcher->ready) return kMatcherNotReady;
  return PatternIndexSearch(matcher->index, buffer, length, callback, user, scratch);
}

int32_t PatternMatcherSearchAcross(PatternMatcher* matcher, const uint8_t* buffer, int32_t length,
                                   int32_t boundary, HitCallback callback, void* user,
                                   PatternSearchScratch* scratch) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return kMatcherNoIndex;
  if (buffer == nullptr || length <= 0 || boundary <= 0 || boundary >= length) {
    return kMatcherBadArgument;
  }
  if (!matcher->ready) PatternMatcherPrepare(matcher);
  if (!matcher->ready) return kMatcherNotReady;
  return PatternIndexSearchAcross(matcher->index, buffer, length, boundary, callback, user,
                                  scratch);
}

int32_t PatternMatcherLongestPattern(const PatternMatcher* matcher) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return 0;
  return matcher->index->longestLength;
}

}  // namespace vorbask
