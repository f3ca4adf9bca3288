// Allocation failures in the matcher: the global allocator of this test
// binary fails the n-th allocation on request. Every failing registration,
// build or search must leave the index as the matcher's results promise, and
// a whole life of a matcher (create, register, prepare, search, register
// late, search again) with each of its allocations failing in turn must end
// every step in a reported failure or the full result (the asan build also
// checks that nothing leaks).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "matcher/pattern_index.h"
#include "matcher/pattern_matcher.h"
#include "matcher/reference_matcher.h"
#include "matcher/search_path.h"
#include "matcher/table_oracle.h"
#include "support/failing_allocator.h"

namespace vorbask {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::HasLongTables;
using testing::Hit;
using testing::RecordHit;
using testing::ReferencePattern;
using testing::SameHits;

// The value of the entry registered last.
int32_t NewestValue(const PatternIndex& index) {
  int32_t value = 0;
  PatternIndexForEach(index, [&value](const PatternEntry& entry) { value = entry.value; });
  return value;
}

void AddOrDie(PatternMatcher* matcher, std::string_view pattern, int32_t value) {
  const Bytes bytes = BytesOf(pattern);
  ASSERT_EQ(PatternMatcherAdd(matcher, bytes.data(), static_cast<int32_t>(bytes.size()), 0, value),
            MatcherResult::kDone);
}

// The matcher built (when it is not) and searched.
std::vector<Hit> SearchOrDie(PatternMatcher* matcher, std::string_view text) {
  const Bytes buffer = BytesOf(text);
  std::vector<Hit> hits;
  EXPECT_EQ(PatternMatcherPrepare(matcher), MatcherResult::kDone);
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
  ASSERT_EQ(PatternMatcherPrepare(matcher.get()), MatcherResult::kDone);
  PatternIndex* const index = matcher->index;
  // Longer than the first block of patterns: its registration needs memory.
  const Bytes pattern(16 * 1024, 'y');
  const auto length = static_cast<int32_t>(pattern.size());
  long failures = 0;
  for (long n = 0;; ++n) {
    const MatcherResult result = testing::WithFailingAllocation(
        n, [&] { return PatternMatcherAdd(matcher.get(), pattern.data(), length, 0, 4); });
    if (result == MatcherResult::kDone) break;
    ++failures;
    ASSERT_EQ(result, MatcherResult::kOutOfMemory) << n;
    EXPECT_EQ(index->shortCount, 1);
    EXPECT_EQ(index->longCount, 2);
    EXPECT_EQ(index->windowLength, 3);
    EXPECT_EQ(index->built, 1) << "still built: nothing was registered";
    EXPECT_EQ(NewestValue(*index), 3);
    EXPECT_EQ(SearchOrDie(matcher.get(), kText), kExpectedHits);
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(index->longCount, 3);
  EXPECT_EQ(NewestValue(*index), 4);
  EXPECT_EQ(index->built, 0);
}

// On every path: each builds its own tables.
TEST(MatcherOom, FailedBuildLeavesNoDerivedTablesAndTheNextBuildStartsAfresh) {
  for (const SearchPath path : kSearchPaths) {
    if (!SearchPathSupported(path)) continue;
    SCOPED_TRACE(SearchPathName(path));
    PatternMatcherPtr matcher = ExampleMatcher();
    PatternIndex* const index = matcher->index;
    ASSERT_TRUE(PatternIndexSetSearchPath(index, path));
    long failures = 0;
    for (long n = 0;; ++n) {
      if (testing::WithFailingAllocation(n, [&] { return PatternIndexBuild(index); }) == 1) break;
      ++failures;
      EXPECT_EQ(index->built, 0) << n;
      EXPECT_EQ(index->longPatterns, nullptr);
      EXPECT_EQ(index->shortPatterns, nullptr);
      EXPECT_FALSE(HasLongTables(*index));
      for (int b = 0; b < 256; ++b) ASSERT_EQ(index->firstByteTable[b], 0) << n;
      EXPECT_EQ(index->shortCount, 1);
      EXPECT_EQ(index->longCount, 2);
      EXPECT_EQ(index->windowLength, 3);
    }
    EXPECT_GT(failures, 2) << "arrays, tables and marks all allocate";
    EXPECT_EQ(SearchOrDie(matcher.get(), kText), kExpectedHits);
  }
}

TEST(MatcherOom, MatcherResultsWhenMemoryRunsOut) {
  EXPECT_EQ(testing::WithFailingAllocation(0, [] { return PatternMatcherCreate(); }), nullptr);

  PatternMatcherPtr withoutIndex(
      testing::WithFailingAllocation(1, [] { return PatternMatcherCreate(); }));
  ASSERT_NE(withoutIndex, nullptr);
  EXPECT_EQ(withoutIndex->index, nullptr);
  const uint8_t byte = 'a';
  EXPECT_EQ(PatternMatcherAdd(withoutIndex.get(), &byte, 1, 0, 0), MatcherResult::kNoIndex);
  EXPECT_EQ(PatternMatcherPrepare(withoutIndex.get()), MatcherResult::kNoIndex);
  EXPECT_EQ(PatternMatcherSearch(withoutIndex.get(), &byte, 1, nullptr, nullptr), kMatcherNoIndex);

  // Preparing fails: the matcher stays not ready and the search says so.
  PatternMatcherPtr matcher = ExampleMatcher();
  EXPECT_EQ(testing::WithFailingAllocation(0, [&] { return PatternMatcherPrepare(matcher.get()); }),
            MatcherResult::kOutOfMemory);
  EXPECT_FALSE(PatternMatcherReady(matcher.get()));
  const Bytes text = BytesOf(kText);
  std::vector<Hit> hits;
  auto searchWithoutMemory = [&] {
    return testing::WithFailingAllocation(0, [&] {
      return PatternMatcherSearch(matcher.get(), text.data(), static_cast<int32_t>(text.size()),
                                  RecordHit, &hits);
    });
  };
  EXPECT_EQ(searchWithoutMemory(), kMatcherNotReady);

  // Ready, but no memory for the search's scratch space: no calls, and a
  // result that says so rather than "no hits".
  ASSERT_EQ(PatternMatcherPrepare(matcher.get()), MatcherResult::kDone);
  ASSERT_TRUE(PatternMatcherReady(matcher.get()));
  EXPECT_EQ(searchWithoutMemory(), kMatcherOutOfMemory);
  // A late registration waits for a build, which may fail in its turn.
  AddOrDie(matcher.get(), "zz", 4);
  EXPECT_EQ(searchWithoutMemory(), kMatcherNotReady);
  EXPECT_EQ(testing::WithFailingAllocation(0, [&] { return PatternMatcherPrepare(matcher.get()); }),
            MatcherResult::kOutOfMemory);
  EXPECT_EQ(searchWithoutMemory(), kMatcherNotReady);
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

// Patterns of every kind the tables treat apart: short and long, exact case,
// a duplicate, bytes beyond 0x7F and zero bytes (UTF-16 forms), and one past
// the largest window.
std::vector<ReferencePattern> SweepPatterns() {
  std::vector<ReferencePattern> patterns = {
      {BytesOf("a"), false, 0},
      {BytesOf("Zq"), true, 1},
      {BytesOf("abc"), false, 2},
      {BytesOf("abc"), false, 3},
      {BytesOf("Mixed Case"), true, 4},
      {{'W', 0, 'i', 0, 'd', 0, 'e', 0}, false, 5},
      {{0xE9, 0xFF, 0x00, 0x80}, false, 6},
  };
  Bytes longest(300);
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<uint8_t>('A' + i % 26);
  patterns.push_back({longest, false, 7});
  return patterns;
}

// A buffer that holds every pattern of SweepPatterns, with the late one
// ("late!") among them, in more than one block of the long pass.
Bytes SweepBuffer(const std::vector<ReferencePattern>& patterns) {
  Bytes buffer(20000, '.');
  size_t at = 5;
  for (const ReferencePattern& p : patterns) {
    std::copy(p.bytes.begin(), p.bytes.end(), buffer.begin() + static_cast<ptrdiff_t>(at));
    at += p.bytes.size() + 1;
  }
  const Bytes late = BytesOf("LATE!");
  std::copy(late.begin(), late.end(), buffer.end() - 9000);
  return buffer;
}

// Hits recorded without allocating: the sweep runs while memory runs out.
struct HitLog {
  std::array<Hit, 512> hits;
  size_t count = 0;
  std::vector<Hit> ToVector() const { return {hits.begin(), hits.begin() + count}; }
};

void LogHit(int32_t position, int32_t value, void* user) {
  HitLog* const log = static_cast<HitLog*>(user);
  if (log->count < log->hits.size()) log->hits[log->count] = {position, value};
  ++log->count;
}

// How far a matcher's life went, and what each search gave.
struct MatcherLife {
  bool created = false;     // with its index
  bool registered = false;  // every pattern
  bool prepared = false;    // ready
  int32_t firstResult = 0;  // search before the late registration
  HitLog first;
  bool registeredLate = false;
  int32_t secondResult = 0;  // search after it
  HitLog second;
};

MatcherLife LiveAMatcher(const std::vector<ReferencePattern>& patterns, const Bytes& buffer) {
  MatcherLife life;
  const PatternMatcherPtr matcher(PatternMatcherCreate());
  life.created = matcher != nullptr && matcher->index != nullptr;
  if (!life.created) return life;
  for (const ReferencePattern& p : patterns) {
    if (PatternMatcherAdd(matcher.get(), p.bytes.data(), static_cast<int32_t>(p.bytes.size()),
                          p.caseSensitive ? 1 : 0, p.value) != MatcherResult::kDone) {
      return life;
    }
  }
  life.registered = true;
  // A failed build shows in the search: it says not ready.
  PatternMatcherPrepare(matcher.get());
  const auto length = static_cast<int32_t>(buffer.size());
  life.firstResult =
      PatternMatcherSearch(matcher.get(), buffer.data(), length, LogHit, &life.first);
  const uint8_t late[] = {'l', 'a', 't', 'e', '!'};
  life.registeredLate = PatternMatcherAdd(matcher.get(), late, 5, 0, 8) == MatcherResult::kDone;
  PatternMatcherPrepare(matcher.get());
  life.secondResult =
      PatternMatcherSearch(matcher.get(), buffer.data(), length, LogHit, &life.second);
  return life;
}

// A search either failed before any call or gave every hit.
void CheckSearch(long n, int32_t result, const HitLog& log,
                 const std::vector<ReferencePattern>& patterns, const Bytes& buffer) {
  if (result < 0) {
    EXPECT_TRUE(result == kMatcherNotReady || result == kMatcherOutOfMemory) << result;
    EXPECT_EQ(log.count, 0u) << "allocation " << n;
    return;
  }
  EXPECT_EQ(static_cast<size_t>(result), log.count) << "allocation " << n;
  EXPECT_TRUE(SameHits(patterns, buffer, log.ToVector())) << "allocation " << n;
}

class MatcherSweep : public ::testing::TestWithParam<testing::AllocationFailure> {};

TEST_P(MatcherSweep, EveryStepFailsCleanlyOrGivesTheFullResult) {
  const std::vector<ReferencePattern> patterns = SweepPatterns();
  std::vector<ReferencePattern> withLate = patterns;
  withLate.push_back({BytesOf("late!"), false, 8});
  const Bytes buffer = SweepBuffer(withLate);
  long fullLives = 0;
  const long allocations = testing::SweepAllocationFailures(
      GetParam(), [&] { return LiveAMatcher(patterns, buffer); },
      [&](long n, const MatcherLife& life) {
        if (!life.registered) return;  // creation or a registration said so
        CheckSearch(n, life.firstResult, life.first, patterns, buffer);
        CheckSearch(n, life.secondResult, life.second, life.registeredLate ? withLate : patterns,
                    buffer);
        fullLives += life.firstResult > 0 && life.secondResult > 0 && life.registeredLate;
      });
  EXPECT_GT(allocations, static_cast<long>(patterns.size()) + 4);
  EXPECT_GT(fullLives, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, MatcherSweep,
                         ::testing::Values(testing::AllocationFailure::kOnce,
                                           testing::AllocationFailure::kPersistent));

}  // namespace
}  // namespace vorbask
