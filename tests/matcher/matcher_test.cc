// The matcher's tables, its two layers' results and its search on small,
// hand-checked cases. The random comparison with the reference is in
// differential_test.cc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "matcher/hit_reporter.h"
#include "matcher/pattern_index.h"
#include "matcher/pattern_matcher.h"
#include "matcher/pattern_stream.h"
#include "matcher/reference_matcher.h"
#include "matcher/scan_choice.h"
#include "matcher/search_path.h"
#include "matcher/table_oracle.h"
#include "support/fixed_random.h"

namespace vorbask {
namespace {

using testing::Bytes;
using testing::BytesOf;
using ::testing::ElementsAre;
using testing::HashAt;
using testing::HasLongTables;
using testing::Hit;
using testing::RecordHit;
using testing::ShiftAt;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Lets a unique_ptr release an index through PatternIndexFree, so each test's index is freed even
// when an ASSERT leaves the test early.
struct IndexDeleter {
  void operator()(PatternIndex* index) const { PatternIndexFree(index); }
};
using IndexPtr = std::unique_ptr<PatternIndex, IndexDeleter>;

// An index on the baseline path, whose window search always builds the
// SHIFT table that these tests read.
IndexPtr NewIndex() {
  IndexPtr index(PatternIndexCreate());
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_NE(index, nullptr);
  EXPECT_TRUE(PatternIndexSetSearchPath(index.get(), SearchPath::kBaseline));
  return index;
}

// Returns PatternIndexAdd's own result: 1 when the pattern was registered and 0 when it was
// refused, as the tests below compare.
int32_t Add(PatternIndex* index, std::string_view pattern, bool caseSensitive = false,
            int32_t value = 0) {
  const Bytes bytes = BytesOf(pattern);
  return PatternIndexAdd(index, bytes.data(), static_cast<int32_t>(bytes.size()), caseSensitive,
                         value);
}

// Whether the pattern was registered.
bool Add(PatternMatcher* matcher, std::string_view pattern, bool caseSensitive = false,
         int32_t value = 0) {
  const Bytes bytes = BytesOf(pattern);
  return PatternMatcherAdd(matcher, bytes.data(), static_cast<int32_t>(bytes.size()), caseSensitive,
                           value) == MatcherResult::kDone;
}

// The matcher built (when it is not) and searched.
std::vector<Hit> Search(PatternMatcher* matcher, std::string_view text) {
  std::vector<Hit> hits;
  // Preparing a matcher that is already built does nothing, so every call may prepare first, and a
  // late registration is built before the search.
  EXPECT_EQ(PatternMatcherPrepare(matcher), MatcherResult::kDone);
  const Bytes buffer = BytesOf(text);
  const int32_t count = PatternMatcherSearch(matcher, buffer.data(),
                                             static_cast<int32_t>(buffer.size()), RecordHit, &hits);
  // The returned count must equal the number of callbacks, so no hit is counted without being
  // reported.
  EXPECT_EQ(count, static_cast<int32_t>(hits.size()));
  return hits;
}

// The registered entries, oldest first.
std::vector<const PatternEntry*> EntriesOf(const PatternIndex& index) {
  std::vector<const PatternEntry*> entries;
  PatternIndexForEach(index, [&entries](const PatternEntry& entry) { entries.push_back(&entry); });
  return entries;
}

// The entry's folded copy, `length` bytes long, as text, so the tests can compare it with a
// literal.
std::string FoldedText(const PatternEntry* entry) {
  return std::string(entry->FoldedBytes(), entry->FoldedBytes() + entry->length);
}

// --- Registration and the window ---

TEST(PatternIndexAdd, StoresItsCopiesAndSetsTheWindow) {
  IndexPtr index = NewIndex();
  // A fresh index starts with the largest window, 256, and only long patterns lower it.
  EXPECT_EQ(index->windowLength, 256);
  ASSERT_EQ(Add(index.get(), "aB", true, 5), 1);
  EXPECT_EQ(index->shortCount, 1);
  EXPECT_EQ(index->windowLength, 256) << "a 2-byte pattern is short";
  // Patterns of 3 or more bytes are long. The window is the shortest long length seen: "x1y"
  // lowers it to 3, and the 6-byte "abcdef" leaves it at 3.
  ASSERT_EQ(Add(index.get(), "x1y", false, -7), 1);
  EXPECT_EQ(index->longCount, 1);
  EXPECT_EQ(index->windowLength, 3);
  ASSERT_EQ(Add(index.get(), "abcdef"), 1);
  EXPECT_EQ(index->windowLength, 3) << "nothing raises the window";

  const std::vector<const PatternEntry*> entries = EntriesOf(*index);
  ASSERT_EQ(entries.size(), 3U);
  const PatternEntry& oldest = *entries[0];
  // The folded copy upper-cases letters ("aB" becomes "AB"), while ByteAt gives an exact-case
  // entry its registered bytes back.
  EXPECT_EQ(FoldedText(&oldest), "AB");
  EXPECT_EQ(oldest.caseSensitive, 1);
  EXPECT_EQ(std::string({static_cast<char>(oldest.ByteAt(0)), static_cast<char>(oldest.ByteAt(1))}),
            "aB");
  const PatternEntry& second = *entries[1];
  EXPECT_EQ(FoldedText(&second), "X1Y");
  EXPECT_EQ(second.ByteAt(0), 'X') << "the folded byte without exact case";
  EXPECT_EQ(second.value, -7);
  EXPECT_EQ(FoldedText(entries[2]), "ABCDEF");
}

// An exact-case entry keeps its folded copy and a bit per byte that was a
// lower-case letter, and matches only text of its own case; the mask runs
// over several bytes for a long pattern.
TEST(PatternIndexAdd, ExactCaseEntriesMatchOnlyTheirCase) {
  IndexPtr index = NewIndex();
  const std::string pattern = "aBc-0123456789-xYz{`@~";
  ASSERT_EQ(Add(index.get(), pattern, true, 1), 1);
  ASSERT_EQ(Add(index.get(), pattern, false, 2), 1);
  const std::vector<const PatternEntry*> entries = EntriesOf(*index);
  ASSERT_EQ(entries.size(), 2U);
  const PatternEntry& exact = *entries[0];
  const PatternEntry& caseless = *entries[1];
  std::string registered;
  // Rebuilding the text byte by byte through ByteAt shows that the folded copy plus the lower-case
  // mask restore every registered byte of the exact-case entry.
  for (int32_t j = 0; j < exact.length; ++j) registered += static_cast<char>(exact.ByteAt(j));
  EXPECT_EQ(registered, pattern);
  const struct {
    std::string text;
    bool exactMatches;
  } cases[] = {
      {pattern, true},
      {"ABC-0123456789-XYZ{`@~", false},
      {"aBc-0123456789-xyz{`@~", false},  // the last letter differs
      {"Abc-0123456789-xYz{`@~", false},  // the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes text = BytesOf(c.text);
    EXPECT_EQ(exact.MatchesCaseOf(text.data()), c.exactMatches);
    EXPECT_TRUE(caseless.MatchesCaseOf(text.data()));
  }
}

TEST(PatternIndexAdd, FoldsOnlyAsciiLetters) {
  IndexPtr index = NewIndex();
  // The bytes on either side of the letter ranges ('@' before 'A', '`' before 'a', '{' after 'z')
  // stay as they are. So do high bytes such as 0xE4 and 0xC4, which differ from each other only in
  // bit 0x20.
  const Bytes pattern = {'a', 'z', 'A', '{', '`', '@', 0xE4, 0xC4, 0xFF, '0'};
  ASSERT_EQ(PatternIndexAdd(index.get(), pattern.data(), 10, 0, 0), 1);
  const PatternEntry& entry = *EntriesOf(*index).at(0);
  EXPECT_EQ(Bytes(entry.FoldedBytes(), entry.FoldedBytes() + 10),
            (Bytes{'A', 'Z', 'A', '{', '`', '@', 0xE4, 0xC4, 0xFF, '0'}));
}

// Each refusal returns 0 and registers nothing: a null index, a null pattern, or a length of zero
// or below.
TEST(PatternIndexAdd, RefusesAbsentIndexPatternAndEmptyLength) {
  const uint8_t byte = 'a';
  IndexPtr index = NewIndex();
  EXPECT_EQ(PatternIndexAdd(nullptr, &byte, 1, 0, 0), 0);
  EXPECT_EQ(PatternIndexAdd(index.get(), nullptr, 1, 0, 0), 0);
  EXPECT_EQ(PatternIndexAdd(index.get(), &byte, 0, 0, 0), 0);
  EXPECT_EQ(PatternIndexAdd(index.get(), &byte, -1, 0, 0), 0);
  EXPECT_TRUE(EntriesOf(*index).empty());
  EXPECT_EQ(index->shortCount + index->longCount, 0);
}

// Once "abcdef" is built with window 6, DEF is its last block and has shift 0. Adding "xyz" clears
// `built` and lowers the window to 3, but the tables change only at the next build. After it, ABC
// and XYZ end the two windows, and DEF lies past every window and shares no prefix, so its shift
// is the whole window, 3.
TEST(PatternIndexAdd, RegistrationAfterABuildTakesEffectAtTheNextBuild) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(Add(index.get(), "abcdef"), 1);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  EXPECT_EQ(ShiftAt(*index, BlockKey('D', 'E', 'F')), 0);

  ASSERT_EQ(Add(index.get(), "xyz"), 1);
  EXPECT_EQ(index->built, 0);
  EXPECT_EQ(index->windowLength, 3);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  EXPECT_EQ(index->built, 1);
  EXPECT_EQ(index->longCount, 2);
  EXPECT_EQ(ShiftAt(*index, BlockKey('A', 'B', 'C')), 0) << "window now 3";
  EXPECT_EQ(ShiftAt(*index, BlockKey('X', 'Y', 'Z')), 0);
  EXPECT_EQ(ShiftAt(*index, BlockKey('D', 'E', 'F')), 3);
}

// --- The derived tables ---

TEST(PatternIndexBuild, SortsShortPatternsAndFillsTheFirstByteTable) {
  // The short patterns are sorted by their folded bytes: A, AB, B.
  IndexPtr index = NewIndex();
  for (const char* pattern : {"b", "a", "AB"}) ASSERT_EQ(Add(index.get(), pattern), 1);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  ASSERT_EQ(index->shortCount, 3);
  EXPECT_EQ(FoldedText(index->shortPatterns[0]), "A");
  EXPECT_EQ(FoldedText(index->shortPatterns[1]), "AB");
  EXPECT_EQ(FoldedText(index->shortPatterns[2]), "B");
  for (int b = 0; b < 256; ++b) {
    // Each entry is the number of short patterns whose folded first byte is below b. Patterns
    // beginning with 'A' (0x41) sit at 0 and 1, those beginning with 'B' at 2, and every higher
    // byte points past the end at 3.
    const int32_t expected = b <= 0x41 ? 0 : b == 0x42 ? 2 : 3;
    EXPECT_EQ(index->firstByteTable[b], expected) << "byte " << b;
  }
  EXPECT_FALSE(HasLongTables(*index));
}

TEST(PatternIndexBuild, ShiftAndHashTablesOfOneLongPattern) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(Add(index.get(), "abcd"), 1);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  ASSERT_EQ(index->windowLength, 4);
  ASSERT_TRUE(HasLongTables(*index));
  // Window 4 over "abcd". A block that ends the window (BCD) has shift 0, and ABC has shift 1.
  // Keys whose last two bytes are "AB" have shift 2, keys whose last byte is 'A' have shift 3, and
  // any other key moves the full window of 4.
  const uint32_t abc = BlockKey('A', 'B', 'C');
  const uint32_t bcd = BlockKey('B', 'C', 'D');
  int wrong = 0;
  for (uint32_t k = 0; k <= kLastBlockKey; ++k) {
    int32_t shift = 4;
    if ((k & 0xFF) == 0x41) shift = 3;
    if ((k & 0xFFFF) == 0x4142) shift = 2;
    if (k == abc) shift = 1;
    if (k == bcd) shift = 0;
    // The hash entry of key k counts the long patterns whose key is below k. Here the single
    // pattern's key is ABC, so it is 0 up to ABC and 1 above it.
    const int32_t hash = k <= abc ? 0 : 1;
    if (ShiftAt(*index, k) != shift || HashAt(*index, k) != hash) {
      if (++wrong <= 5) ADD_FAILURE() << "key " << std::hex << k;
    }
  }
  EXPECT_EQ(wrong, 0);
  // With no short patterns, the first-byte table stays all zero.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(index->firstByteTable[b], 0);
}

TEST(PatternIndexBuild, OnlyTheFirst256BytesOfLongerPatternsShapeTheShiftTable) {
  IndexPtr index = NewIndex();
  std::string pattern(256, '\x10');
  // 256 bytes of 0x10 followed by 0x20, 0x21 and so on up to 300 bytes, so every byte past offset
  // 255 differs from the first 256.
  for (char c = 0x20; pattern.size() < 300; ++c) pattern += c;
  ASSERT_EQ(Add(index.get(), pattern), 1);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  EXPECT_EQ(index->windowLength, 256);
  EXPECT_EQ(ShiftAt(*index, BlockKey(0x10, 0x10, 0x10)), 0);
  // This block ends at offset 256, one past the window, and no suffix of it is a prefix of the
  // pattern, so it moves the full 256.
  EXPECT_EQ(ShiftAt(*index, BlockKey(0x10, 0x10, 0x20)), 256) << "offset 256";
  EXPECT_EQ(ShiftAt(*index, BlockKey(0x20, 0x21, 0x22)), 256);
  // Only the last byte 0x10 can begin the pattern again, so the shift is 255; in the next check
  // the suffix 0x10 0x10 ends the window itself and gives shift 0.
  EXPECT_EQ(ShiftAt(*index, BlockKey(0x30, 0x30, 0x10)), 255);
  EXPECT_EQ(ShiftAt(*index, BlockKey(0x30, 0x10, 0x10)), 0);
}

TEST(PatternIndexBuild, LongPatternsWithSharedKeysShareARun) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(Add(index.get(), "ABCx", false, 1), 1);
  ASSERT_EQ(Add(index.get(),
                "\xC1"
                "BCy",
                false, 2),
            1);
  ASSERT_EQ(Add(index.get(), "ABD", false, 3), 1);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  const uint32_t shared = BlockKey('A', 'B', 'C');
  // 0xC1 and 'A' give the same block key, so both patterns fall into one run. The run of key k
  // spans HashAt(k) up to HashAt(k + 1): here entries 0 and 1, and then ABD at 2.
  EXPECT_EQ(BlockKey(0xC1, 'B', 'C'), shared);
  EXPECT_EQ(HashAt(*index, shared), 0);
  EXPECT_EQ(HashAt(*index, shared + 1), 2);
  EXPECT_EQ(HashAt(*index, BlockKey('A', 'B', 'D') + 1), 3);
  EXPECT_EQ(FoldedText(index->longPatterns[2]), "ABD");
}

TEST(PatternIndexBuild, WithoutPatternsOrWithShortOnes) {
  IndexPtr empty = NewIndex();
  // Building an empty index succeeds and leaves no pattern arrays, no long tables and an all-zero
  // first-byte table; building again returns 1 at once.
  EXPECT_EQ(PatternIndexBuild(empty.get()), 1);
  EXPECT_EQ(empty->built, 1);
  EXPECT_EQ(empty->shortPatterns, nullptr);
  EXPECT_EQ(empty->longPatterns, nullptr);
  EXPECT_FALSE(HasLongTables(*empty));
  for (int b = 0; b < 256; ++b) EXPECT_EQ(empty->firstByteTable[b], 0);
  EXPECT_EQ(PatternIndexBuild(empty.get()), 1) << "built already";

  IndexPtr shortOnly = NewIndex();
  ASSERT_EQ(Add(shortOnly.get(), "x"), 1);
  EXPECT_EQ(PatternIndexBuild(shortOnly.get()), 1);
  EXPECT_EQ(shortOnly->built, 1);
  EXPECT_NE(shortOnly->shortPatterns, nullptr);
  EXPECT_EQ(shortOnly->longPatterns, nullptr);
  EXPECT_FALSE(HasLongTables(*shortOnly));
}

TEST(PatternIndexReset, FreesTheDerivedTablesOnly) {
  IndexPtr index = NewIndex();
  ASSERT_EQ(Add(index.get(), "ab"), 1);
  ASSERT_EQ(Add(index.get(), "abc"), 1);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  // A reset drops only what a build derived. The registrations, the short and long counts and the
  // window stay as they were, so the next build can make the tables again.
  PatternIndexReset(index.get());
  EXPECT_EQ(index->shortPatterns, nullptr);
  EXPECT_EQ(index->longPatterns, nullptr);
  EXPECT_FALSE(HasLongTables(*index));
  for (int b = 0; b < 256; ++b) EXPECT_EQ(index->firstByteTable[b], 0);
  EXPECT_EQ(index->shortCount, 1);
  EXPECT_EQ(index->longCount, 1);
  EXPECT_EQ(index->windowLength, 3);
  EXPECT_EQ(EntriesOf(*index).size(), 2U);
  // Both reset and free accept a null index.
  PatternIndexReset(nullptr);
  PatternIndexFree(nullptr);
}

TEST(PatternIndexAdd, RefusesPatternsTooLongToAddress) {
  // On 64-bit targets every 32-bit length fits, so only a 32-bit build can test this refusal.
  if (sizeof(size_t) > 4) GTEST_SKIP() << "every 32-bit length fits";
  IndexPtr index = NewIndex();
  const uint8_t byte = 'a';
  // Refused before anything is read or allocated.
  EXPECT_EQ(PatternIndexAdd(index.get(), &byte, INT32_MAX, 0, 0), 0);
  EXPECT_TRUE(EntriesOf(*index).empty());
}

// --- The two layers' results ---

TEST(PatternIndexSetSearchPath, TakesEffectAtTheNextBuild) {
  EXPECT_TRUE(SearchPathSupported(SearchPath::kBaseline));
  EXPECT_TRUE(SearchPathSupported(BestSearchPath()));
  for (const SearchPath path : kSearchPaths) {
    IndexPtr index(PatternIndexCreate());
    ASSERT_EQ(Add(index.get(), "abcdef"), 1);
    ASSERT_EQ(PatternIndexBuild(index.get()), 1);
    const bool supported = SearchPathSupported(path);
    // SetSearchPath returns whether this processor runs the path. When it does, the index goes
    // back to unbuilt, and the next build records the path and its filter in the long tables.
    ASSERT_EQ(PatternIndexSetSearchPath(index.get(), path), supported) << SearchPathName(path);
    if (!supported) continue;
    EXPECT_EQ(index->built, 0);
    ASSERT_EQ(PatternIndexBuild(index.get()), 1);
    EXPECT_EQ(index->longTables->path, path);
    // The baseline keeps the window search; the others filter by buckets.
    EXPECT_EQ(index->longTables->scan,
              path == SearchPath::kBaseline ? LongScan::kWindow : LongScan::kBuckets);
  }
  EXPECT_FALSE(PatternIndexSetSearchPath(nullptr, SearchPath::kBaseline));
}

// 120,000 random literals of 6 to 48 bytes: the bucket plan once piled
// them all into one bucket, which then let nearly every start through.
// Each bucket must hold some of them (a pair allowed at offset 0), and the
// estimate must stay far from full, below the hash filter's cost.
TEST(PatternIndexBuild, LargeSetsSpreadOverEveryBucket) {
  IndexPtr index = NewIndex();
  testing::FixedRandom random(424242);
  constexpr int32_t kPatterns = 120000;
  for (int32_t i = 0; i < kPatterns; ++i) {
    Bytes bytes(random.Between(6, 48));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random.Below(256));
    ASSERT_EQ(PatternIndexAdd(index.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                              random.Chance(30), i),
              1);
  }
  PatternIndexForceLongScan(index.get(), LongScan::kBuckets);
  ASSERT_EQ(PatternIndexBuild(index.get()), 1);
  const BucketFilter& filter = index->longTables->buckets;
  for (int32_t bucket = 0; bucket < kFilterBuckets; ++bucket) {
    // The bit for this bucket in the lane of offset 0, which is the highest of the kFilterOffsets
    // byte lanes. A clear bit in any pair's mask means some pattern lets that bucket through.
    const uint64_t offsetZero = uint64_t{1} << (8 * (kFilterOffsets - 1) + bucket);
    bool allowed = false;
    for (int32_t pair = 0; pair < kFilterDomains && !allowed; ++pair) {
      allowed = (filter.ruledOut[pair] & offsetZero) == 0;
    }
    EXPECT_TRUE(allowed) << "bucket " << bucket << " is empty";
  }
  // The estimated share of starts that pass the bucket filter must stay under 1%, and its cost
  // must stay below the hash filter's for the same 120,000 patterns.
  const double passes = BucketFilterEstimate(index->longPatterns.get(), index->longCount);
  EXPECT_LT(passes, 0.01);
  EXPECT_LT(BucketCost(passes), HashCost(HashFilterEstimate(kPatterns)));
}

TEST(PatternMatcher, ResultCodes) {
  const uint8_t bytes[] = {'a', 'b', 'c'};
  // A default-constructed matcher has no index. Every call reports kNoIndex before it looks at its
  // other arguments.
  PatternMatcher noIndex;  // as left by a failed index allocation
  EXPECT_EQ(PatternMatcherAdd(&noIndex, nullptr, 0, 0, 0), MatcherResult::kNoIndex)
      << "no index before a bad argument";
  EXPECT_EQ(PatternMatcherPrepare(&noIndex), MatcherResult::kNoIndex);
  // Building from an empty pointer gives back null.
  EXPECT_EQ(PatternMatcherBuild(PatternMatcherPtr()), nullptr);
  EXPECT_EQ(PatternMatcherSearch(&noIndex, nullptr, 0, nullptr, nullptr), kMatcherNoIndex);

  PatternMatcherPtr matcher(PatternMatcherCreate());
  ASSERT_NE(matcher, nullptr);
  ASSERT_NE(matcher->index, nullptr);
  EXPECT_FALSE(PatternMatcherReady(matcher.get()));
  EXPECT_EQ(PatternMatcherAdd(matcher.get(), nullptr, 3, 0, 0), MatcherResult::kBadArgument);
  EXPECT_EQ(PatternMatcherAdd(matcher.get(), bytes, 0, 0, 0), MatcherResult::kBadArgument);
  EXPECT_EQ(PatternMatcherAdd(matcher.get(), bytes, -3, 0, 0), MatcherResult::kBadArgument);
  // A caseSensitive of 200 is accepted, and any nonzero value registers the pattern as exact case.
  EXPECT_EQ(PatternMatcherAdd(matcher.get(), bytes, 3, 200, 9), MatcherResult::kDone);
  EXPECT_TRUE(EntriesOf(*matcher->index).at(0)->caseSensitive) << "any nonzero byte asks for case";
  EXPECT_FALSE(PatternMatcherReady(matcher.get())) << "registration does not prepare";
  EXPECT_EQ(PatternMatcherSearch(matcher.get(), nullptr, 3, nullptr, nullptr), kMatcherBadArgument);
  EXPECT_EQ(PatternMatcherSearch(matcher.get(), bytes, 0, nullptr, nullptr), kMatcherBadArgument);
  EXPECT_EQ(PatternMatcherSearch(matcher.get(), bytes, -1, nullptr, nullptr), kMatcherBadArgument);
  // A search on an unprepared matcher returns kMatcherNotReady, as do a search across a boundary,
  // a stream feed and a search on the bare index.
  EXPECT_EQ(PatternMatcherSearch(matcher.get(), bytes, 3, nullptr, nullptr), kMatcherNotReady)
      << "a search never builds";
  EXPECT_EQ(PatternMatcherSearchAcross(matcher.get(), bytes, 3, 2, nullptr, nullptr, nullptr),
            kMatcherNotReady);
  PatternStream unready;
  EXPECT_EQ(PatternStreamFeed(&unready, matcher.get(), bytes, 3, nullptr, nullptr, nullptr),
            kMatcherNotReady);
  EXPECT_EQ(PatternIndexSearch(matcher->index, bytes, 3, nullptr, nullptr), kMatcherNotReady);
  EXPECT_EQ(PatternMatcherPrepare(matcher.get()), MatcherResult::kDone);
  EXPECT_TRUE(PatternMatcherReady(matcher.get()));
  // Without a callback the single hit of "abc" is still counted and returned.
  EXPECT_EQ(PatternMatcherSearch(matcher.get(), bytes, 3, nullptr, nullptr), 1);
  // Across a boundary: one that lies between two bytes of the buffer.
  for (const int32_t boundary : {-1, 0, 3, 4}) {
    EXPECT_EQ(
        PatternMatcherSearchAcross(matcher.get(), bytes, 3, boundary, nullptr, nullptr, nullptr),
        kMatcherBadArgument)
        << boundary;
  }
  EXPECT_EQ(PatternMatcherSearchAcross(&noIndex, bytes, 3, 1, nullptr, nullptr, nullptr),
            kMatcherNoIndex);
  EXPECT_EQ(PatternMatcherSearchAcross(matcher.get(), bytes, 3, 2, nullptr, nullptr, nullptr), 1);
  // Reports the longest registered length, 3 here, and 0 when there is no index.
  EXPECT_EQ(PatternMatcherLongestPattern(matcher.get()), 3);
  EXPECT_EQ(PatternMatcherLongestPattern(&noIndex), 0);
  PatternStream stream;
  EXPECT_EQ(PatternStreamFeed(&stream, &noIndex, bytes, 3, nullptr, nullptr, nullptr),
            kMatcherNoIndex);
  EXPECT_EQ(PatternStreamFeed(nullptr, matcher.get(), bytes, 3, nullptr, nullptr, nullptr),
            kMatcherBadArgument);
  EXPECT_EQ(PatternStreamFeed(&stream, matcher.get(), nullptr, 3, nullptr, nullptr, nullptr),
            kMatcherBadArgument);
  // Feeding zero bytes accepts a null pointer and returns 0.
  EXPECT_EQ(PatternStreamFeed(&stream, matcher.get(), nullptr, 0, nullptr, nullptr, nullptr), 0);

  // The index-level search does not return the matcher's error codes: a null index, null bytes or
  // an empty length each give 0 hits.
  EXPECT_EQ(PatternIndexSearch(nullptr, bytes, 3, nullptr, nullptr), 0);
  EXPECT_EQ(PatternIndexSearch(matcher->index, nullptr, 3, nullptr, nullptr), 0);
  EXPECT_EQ(PatternIndexSearch(matcher->index, bytes, 0, nullptr, nullptr), 0);
  EXPECT_EQ(PatternIndexBuild(nullptr), 0);
}

TEST(PatternMatcher, LateRegistrationsWaitForTheNextBuild) {
  PatternMatcherPtr matcher(PatternMatcherCreate());
  ASSERT_EQ(Add(matcher.get(), "needle", false, 1), 1);
  EXPECT_THAT(Search(matcher.get(), "a needle"), ElementsAre(Hit{2, 1}));

  // Both new patterns wait for the next build. Until then the matcher is no longer ready, and a
  // search refuses rather than use the old tables.
  ASSERT_EQ(Add(matcher.get(), "ne", false, 2), 1);
  ASSERT_EQ(Add(matcher.get(), "nee", false, 3), 1);
  EXPECT_FALSE(PatternMatcherReady(matcher.get()));
  const Bytes text = BytesOf("a needle");
  EXPECT_EQ(PatternMatcherSearch(matcher.get(), text.data(), 8, nullptr, nullptr),
            kMatcherNotReady);
  // The short hit first; 'nee' and 'needle' share a key, so either order.
  const std::vector<Hit> hits = Search(matcher.get(), "a needle");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (Hit{2, 2}));
  EXPECT_THAT(std::vector<Hit>(hits.begin() + 1, hits.end()),
              UnorderedElementsAre(Hit{2, 3}, Hit{2, 1}));
}

TEST(PatternMatcher, BuildHandsBackTheMatcherReadOnly) {
  PatternMatcherPtr matcher(PatternMatcherCreate());
  ASSERT_EQ(Add(matcher.get(), "needle", false, 1), 1);
  // The matcher is moved in, built, and handed back as a read-only BuiltMatcherPtr that can be
  // searched directly.
  const BuiltMatcherPtr built = PatternMatcherBuild(std::move(matcher));
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(PatternMatcherReady(built.get()));
  const Bytes text = BytesOf("a needle");
  std::vector<Hit> hits;
  EXPECT_EQ(PatternMatcherSearch(built.get(), text.data(), 8, RecordHit, &hits), 1);
  EXPECT_THAT(hits, ElementsAre(Hit{2, 1}));
}

// --- The search ---

TEST(PatternMatcherSearch, WorkedExample) {
  for (const SearchPath path : kSearchPaths) {
    if (!SearchPathSupported(path)) continue;
    SCOPED_TRACE(SearchPathName(path));
    PatternMatcherPtr matcher(PatternMatcherCreate());
    ASSERT_TRUE(PatternIndexSetSearchPath(matcher->index, path));
    // "ab" is short and caseless, "ABC" is long and exact case, and "bcd" is long and caseless.
    // The window is 3, and the long patterns are sorted by key as ABC, BCD.
    ASSERT_EQ(Add(matcher.get(), "ab", false, 7), 1);
    ASSERT_EQ(Add(matcher.get(), "ABC", true, 8), 1);
    ASSERT_EQ(Add(matcher.get(), "bcd", false, 9), 1);
    ASSERT_EQ(PatternMatcherPrepare(matcher.get()), MatcherResult::kDone);
    const PatternIndex& index = *matcher->index;
    EXPECT_EQ(index.windowLength, 3);
    EXPECT_EQ(FoldedText(index.longPatterns[0]), "ABC");
    EXPECT_EQ(FoldedText(index.longPatterns[1]), "BCD");
    if (path == SearchPath::kBaseline) {
      // In XAB the last two bytes "AB" begin ABC, so the window moves by 1 to align them.
      EXPECT_EQ(ShiftAt(index, BlockKey('X', 'A', 'B')), 1);
    }

    // In "xAbCd" the exact-case ABC fails on "AbC", leaving "ab" at 1 and "bcd" at 2. In "xABCd"
    // all three match, and the short hit comes first.
    EXPECT_THAT(Search(matcher.get(), "xAbCd"), ElementsAre(Hit{1, 7}, Hit{2, 9}));
    EXPECT_THAT(Search(matcher.get(), "xABCd"), ElementsAre(Hit{1, 7}, Hit{1, 8}, Hit{2, 9}));
    const Bytes buffer = BytesOf("xABCd");
    EXPECT_EQ(PatternMatcherSearch(matcher.get(), buffer.data(), 5, nullptr, nullptr), 3)
        << "without a callback hits are only counted";
  }
}

TEST(HitReporter, CountStopsAtTheLargest32BitValue) {
  std::vector<Hit> hits;
  // The counter starts one below INT32_MAX, so the second hit would overflow it. The count stops
  // at INT32_MAX, but the callback still receives both hits.
  HitReporter reporter{RecordHit, &hits, INT32_MAX - 1};
  reporter.Hit(1, 1, 2);
  reporter.Hit(3, 1, 4);
  EXPECT_EQ(reporter.hits, INT32_MAX);
  EXPECT_EQ(hits, (std::vector<Hit>{{1, 2}, {3, 4}})) << "every hit is still reported";
}

struct SearchCase {
  const char* name;
  std::vector<testing::ReferencePattern> patterns;
  std::string buffer;
  std::vector<Hit> hits;
};

// Builds a reference pattern from text; it is caseless unless asked otherwise.
testing::ReferencePattern P(std::string_view bytes, int32_t value, bool caseSensitive = false) {
  return {BytesOf(bytes), caseSensitive, value};
}

// Every start near the end of buffers of every length up to 64: the kernels
// hand the last starts to a slower loop, and none may be lost.
TEST(PatternMatcherSearch, PatternAtEveryStartOfShortBuffers) {
  for (const SearchPath path : kSearchPaths) {
    if (!SearchPathSupported(path)) continue;
    PatternMatcherPtr matcher(PatternMatcherCreate());
    ASSERT_TRUE(PatternIndexSetSearchPath(matcher->index, path));
    ASSERT_EQ(Add(matcher.get(), "abc", false, 1), 1);
    ASSERT_EQ(Add(matcher.get(), "bcdefghijk", false, 2), 1);
    for (int32_t length = 3; length <= 64; ++length) {
      for (int32_t at = 0; at + 3 <= length; ++at) {
        std::string text(static_cast<size_t>(length), '.');
        // "abcdefghijk" is cut to what fits after `at`, so "abc" always lands at `at`. The 10-byte
        // "bcdefghijk" at at + 1 fits only when at + 11 <= length: for length 12, at 1 fits and
        // gives both hits, and at 2 gives only "abc".
        const std::string planted = std::string("abcdefghijk").substr(0, length - at);
        text.replace(at, planted.size(), planted);
        std::vector<Hit> expected = {{at, 1}};
        if (at + 11 <= length) expected.push_back({at + 1, 2});
        ASSERT_EQ(Search(matcher.get(), text), expected)
            << SearchPathName(path) << ", length " << length << ", at " << at;
      }
    }
  }
}

TEST(PatternMatcherSearch, SmallCases) {
  // Among these cases: "xy" with only its 'x' left at the end gives no hit. Two patterns share the
  // block key of ABC, but only the 0xC1 one matches its bytes. The order expected is short hits by
  // position, then long ones. A 13-byte pattern after a run of 1000 zeros starts at 1000 - 12 =
  // 988.
  const std::vector<SearchCase> cases = {
      {"overlapping occurrences", {P("aaa", 1)}, "AAAA", {{0, 1}, {1, 1}}},
      {"2-byte pattern with one byte left", {P("xy", 1)}, "aax", {}},
      {"2-byte pattern over the last two bytes", {P("xy", 1)}, "aaXy", {{2, 1}}},
      {"caseless", {P("abc", 1)}, "ABC aBc abc", {{0, 1}, {4, 1}, {8, 1}}},
      {"exact case", {P("abc", 1, true)}, "ABC aBc abc", {{8, 1}}},
      {"high bytes never fold", {P("\xE4", 1), P("x\xE4y", 2)}, "\xC4 x\xC4y", {}},
      {"shared block key",
       {P("ABC", 1), P("\xC1"
                       "BC",
                       2)},
       "\xC1"
       "BC",
       {{0, 2}}},
      {"the same bytes twice",
       {P("abcd", 3), P("abcd", 4)},
       "abcdABCD",
       {{0, 3}, {0, 4}, {4, 3}, {4, 4}}},
      {"buffer shorter than the window", {P("q", 1), P("qrstuv", 2)}, "qrst", {{0, 1}}},
      {"first and last byte", {P("start", 1), P("end!", 2)}, "start---end!", {{0, 1}, {8, 2}}},
      {"short hits before long ones",
       {P("abcdef", 1), P("f", 2), P("bc", 3), P("b", 4)},
       "abcdef",
       {{1, 4}, {1, 3}, {5, 2}, {0, 1}}},
      {"long pattern past the window",
       {P("abc", 1), P(std::string(300, 'z'), 2)},
       std::string(301, 'z') + "abc",
       {{0, 2}, {1, 2}, {301, 1}}},
      // Runs of one byte: only their last starts can begin a pattern that is
      // not all that byte.
      {"pattern after a long run",
       {P(std::string(12, '\0') + "\x01", 1)},
       std::string(1000, '\0') + "\x01" + std::string(20, '\0'),
       {{988, 1}}},
      {"pattern all of the run's byte",
       {P(std::string(4, '\0'), 1)},
       std::string(6, '\0'),
       {{0, 1}, {1, 1}, {2, 1}}},
      {"run of a letter in both cases", {P("aaab", 1)}, "AaAaAAAbaab", {{4, 1}}},
      {"run up to the end of the buffer",
       {P("xxxy", 1), P("xxy", 2)},
       "xxy" + std::string(50, 'x'),
       {{0, 2}}},
      {"run that never starts a pattern", {P("qqqr", 1)}, std::string(100, 'q') + "qqr", {{99, 1}}},
  };
  for (const SearchPath path : kSearchPaths) {
    if (!SearchPathSupported(path)) continue;
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(std::string(SearchPathName(path)) + ": " + c.name);
      PatternMatcherPtr matcher(PatternMatcherCreate());
      ASSERT_TRUE(PatternIndexSetSearchPath(matcher->index, path));
      for (const testing::ReferencePattern& p : c.patterns) {
        ASSERT_EQ(PatternMatcherAdd(matcher.get(), p.bytes.data(),
                                    static_cast<int32_t>(p.bytes.size()), p.caseSensitive, p.value),
                  MatcherResult::kDone);
      }
      const std::vector<Hit> hits = Search(matcher.get(), c.buffer);
      // The order among equal entries is free: the reference checks the order.
      EXPECT_THAT(hits, UnorderedElementsAreArray(c.hits));
      // The unordered check above ignores order; SameHits compares the order with the reference.
      EXPECT_TRUE(testing::SameHits(c.patterns, BytesOf(c.buffer), hits));
    }
  }
}

#if defined(__linux__)
// A buffer of the largest length a search takes, 2^31 - 1 bytes: one small
// chunk of memory mapped again and again, so that it costs no more than the
// chunk. A pattern of 256 bytes (the largest window) ends one byte before
// every chunk's end, so the last one fills the buffer's last window; the
// window jumps 255 bytes at a time over the zeros between them (the bucket
// filter of the other paths looks at every start). The blocks of the long
// pass end near the largest 32-bit value there, where positions once
// overflowed; every path the processor runs is searched.
TEST(PatternMatcherSearch, BufferOfTheLargestLength) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  constexpr size_t kChunk = size_t{1} << 20;
  // 2^31 bytes of address space hold the INT32_MAX-byte buffer plus one byte. Reserving it
  // PROT_NONE first gives room that the MAP_FIXED mappings below can replace chunk by chunk.
  constexpr size_t kReserved = size_t{1} << 31;  // the buffer and one byte more
  Bytes pattern(256);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(1 + i % 200);
  const int chunk = memfd_create("chunk", 0);
  ASSERT_GE(chunk, 0);
  ASSERT_EQ(ftruncate(chunk, kChunk), 0);
  // The 256-byte pattern starts at kChunk - 257, so it ends one byte before each chunk's end.
  const auto at = static_cast<off_t>(kChunk - 1 - pattern.size());
  ASSERT_EQ(pwrite(chunk, pattern.data(), pattern.size(), at), 256);
  void* const reserved = mmap(nullptr, kReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  auto* const buffer = static_cast<uint8_t*>(reserved);
  // Every MiB of the reservation maps the same memfd chunk, so 2^31 / 2^20 = 2048 chunks cost one
  // chunk of memory.
  for (size_t offset = 0; offset < kReserved; offset += kChunk) {
    ASSERT_NE(mmap(buffer + offset, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, chunk, 0),
              MAP_FAILED);
  }
  // The mappings keep the memfd's memory alive after its descriptor is closed.
  close(chunk);

  std::vector<Hit> expected;
  for (size_t offset = 0; offset < kReserved; offset += kChunk) {
    // One hit per chunk. The last chunk begins at 2^31 - 2^20, so its hit is at 2^31 - 257 =
    // INT32_MAX - 256, and it ends on the buffer's last byte.
    expected.push_back({static_cast<int32_t>(offset + static_cast<size_t>(at)), 7});
  }
  for (const SearchPath path : kSearchPaths) {
    if (!SearchPathSupported(path)) continue;
    SCOPED_TRACE(SearchPathName(path));
    PatternMatcherPtr matcher(PatternMatcherCreate());
    ASSERT_TRUE(PatternIndexSetSearchPath(matcher->index, path));
    ASSERT_EQ(PatternMatcherAdd(matcher.get(), pattern.data(), 256, 1, 7), MatcherResult::kDone);
    ASSERT_EQ(PatternMatcherPrepare(matcher.get()), MatcherResult::kDone);
    std::vector<Hit> hits;
    EXPECT_EQ(PatternMatcherSearch(matcher.get(), buffer, INT32_MAX, RecordHit, &hits),
              static_cast<int32_t>(expected.size()));
    EXPECT_EQ(hits, expected);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.back().position, INT32_MAX - 256);
  }
  // Unmapping the whole reservation also removes every chunk mapping laid over it.
  munmap(reserved, kReserved);
}
#endif

}  // namespace
}  // namespace vorbask
