// Allocation failures in the matcher: the global allocator of this test
// binary fails the n-th allocation on request. Every failing registration,
// build or search must leave the index as the matcher's results promise (the
// asan build also checks that nothing leaks).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "matcher/pattern_index.h"
#include "matcher/pattern_matcher.h"
#include "matcher/reference_matcher.h"
#include "support/failing_allocator.h"

namespace vorbask {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::Hit;
using testing::RecordHit;

void AddOrDie(PatternMatcher* matcher, std::string_view pattern, int32_t value) {
  const Bytes bytes = BytesOf(pattern);
  ASSERT_EQ(PatternMatcherAdd(matcher, bytes.data(), static_cast<int32_t>(bytes.size()), 0, value),
            1);
}

std::vector<Hit> SearchOrDie(PatternMatcher* matcher, std::string_view text) {
  const Bytes buffer = BytesOf(text);
  std::vector<Hit> hits;
  EXPECT_GE(PatternMatcherSearch(matcher, buffer.data(), static_cast<int32_t>(buffer.size()),
                                 RecordHit, &hits),
            0);
  return hits;
}

const std::vector<Hit> kExpectedHits = {{1, 1}, {0, 2}, {5, 3}};
constexpr std::string_view kText = "abcdef xyz";

// A matcher with a short and two long patterns, whose hits in kText are
// kExpectedHits.
PatternMatcherPtr ExampleMatcher() {
  PatternMatcherPtr matcher(PatternMatcherCreate());
  EXPECT_NE(matcher, nullptr);
  AddOrDie(matcher.get(), "b", 1);
  AddOrDie(matcher.get(), "abcdef", 2);
  AddOrDie(matcher.get(), "f x", 3);
  return matcher;
}

TEST(MatcherOom, FailedRegistrationLeavesTheIndexAsItWas) {
  PatternMatcherPtr matcher = ExampleMatcher();
  ASSERT_EQ(PatternMatcherPrepare(matcher.get()), 0);
  PatternIndex* const index = matcher->index;
  const Bytes pattern = BytesOf("yz");
  long failures = 0;
  for (long n = 0;; ++n) {
    const int32_t result = testing::WithFailingAllocation(
        n, [&] { return PatternMatcherAdd(matcher.get(), pattern.data(), 2, 0, 4); });
    if (result == 1) break;
    ++failures;
    ASSERT_EQ(result, 0) << n;
    EXPECT_EQ(index->shortCount, 1);
    EXPECT_EQ(index->longCount, 2);
    EXPECT_EQ(index->windowLength, 3);
    EXPECT_EQ(index->built, 1) << "still built: nothing was registered";
    EXPECT_EQ(index->patterns->entry.value, 3);
    EXPECT_EQ(SearchOrDie(matcher.get(), kText), kExpectedHits);
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(index->shortCount, 2);
  EXPECT_EQ(index->built, 0);
}

TEST(MatcherOom, FailedBuildLeavesNoDerivedTablesAndTheNextBuildStartsAfresh) {
  PatternMatcherPtr matcher = ExampleMatcher();
  PatternIndex* const index = matcher->index;
  long failures = 0;
  for (long n = 0;; ++n) {
    if (testing::WithFailingAllocation(n, [&] { return PatternIndexBuild(index); }) == 1) break;
    ++failures;
    EXPECT_EQ(index->built, 0) << n;
    EXPECT_EQ(index->longPatterns, nullptr);
    EXPECT_EQ(index->shortPatterns, nullptr);
    EXPECT_FALSE(PatternIndexHasLongTables(*index));
    for (int b = 0; b < 256; ++b) ASSERT_EQ(index->firstByteTable[b], 0) << n;
    EXPECT_EQ(index->shortCount, 1);
    EXPECT_EQ(index->longCount, 2);
    EXPECT_EQ(index->windowLength, 3);
  }
  EXPECT_GT(failures, 2) << "arrays, tables and marks all allocate";
  EXPECT_EQ(SearchOrDie(matcher.get(), kText), kExpectedHits);
}

TEST(MatcherOom, MatcherResultsWhenMemoryRunsOut) {
  EXPECT_EQ(testing::WithFailingAllocation(0, [] { return PatternMatcherCreate(); }), nullptr);

  PatternMatcherPtr withoutIndex(
      testing::WithFailingAllocation(1, [] { return PatternMatcherCreate(); }));
  ASSERT_NE(withoutIndex, nullptr);
  EXPECT_EQ(withoutIndex->index, nullptr);
  const uint8_t byte = 'a';
  EXPECT_EQ(PatternMatcherAdd(withoutIndex.get(), &byte, 1, 0, 0), kMatcherNoIndex);
  EXPECT_EQ(PatternMatcherPrepare(withoutIndex.get()), kMatcherNoIndex);
  EXPECT_EQ(PatternMatcherSearch(withoutIndex.get(), &byte, 1, nullptr, nullptr), kMatcherNoIndex);

  // Preparing fails: the matcher stays not ready and the search says so.
  PatternMatcherPtr matcher = ExampleMatcher();
  EXPECT_EQ(testing::WithFailingAllocation(0, [&] { return PatternMatcherPrepare(matcher.get()); }),
            0);
  EXPECT_EQ(matcher->ready, 0);
  const Bytes text = BytesOf(kText);
  std::vector<Hit> hits;
  auto searchWithoutMemory = [&] {
    return testing::WithFailingAllocation(0, [&] {
      return PatternMatcherSearch(matcher.get(), text.data(), static_cast<int32_t>(text.size()),
                                  RecordHit, &hits);
    });
  };
  EXPECT_EQ(searchWithoutMemory(), kMatcherNotReady);

  // Ready, but no memory for the search's scratch space: no hits and no
  // calls.
  ASSERT_EQ(PatternMatcherPrepare(matcher.get()), 0);
  ASSERT_EQ(matcher->ready, 1);
  EXPECT_EQ(searchWithoutMemory(), 0);
  // Ready, but the rebuild after a late registration fails: the same.
  AddOrDie(matcher.get(), "zz", 4);
  EXPECT_EQ(searchWithoutMemory(), 0);
  EXPECT_EQ(hits, std::vector<Hit>{});
  EXPECT_EQ(SearchOrDie(matcher.get(), kText), kExpectedHits);

  // A search in the caller's scratch allocates nothing: it finds every hit
  // with no memory left. Making the scratch fails cleanly at either of its
  // two allocations.
  for (const int failing : {0, 1}) {
    EXPECT_EQ(testing::WithFailingAllocation(failing, [] { return PatternSearchScratchCreate(); }),
              nullptr);
  }
  const PatternSearchScratchPtr scratch(PatternSearchScratchCreate());
  ASSERT_NE(scratch, nullptr);
  hits.reserve(kExpectedHits.size());  // recording the hits allocates nothing either
  EXPECT_EQ(testing::WithFailingAllocation(0,
                                           [&] {
                                             return PatternMatcherSearch(
                                                 matcher.get(), text.data(),
                                                 static_cast<int32_t>(text.size()), RecordHit,
                                                 &hits, scratch.get());
                                           }),
            3);
  EXPECT_EQ(hits, kExpectedHits);
}

}  // namespace
}  // namespace vorbask
