// The matcher against the naive reference on random pattern sets and buffers
// (fixed seed): patterns of 1 to 300 bytes, so windows from 3 to 256 and
// patterns longer than the window; exact case and not; duplicates; planted,
// overlapping occurrences at the first and the last byte; buffers shorter than
// the window, and longer than a block of the long pass; alphabets that make
// blocks share keys (0x41 and 0xC1) and runs of one byte; families of
// patterns that begin alike, many of them prefixes of others. On every search
// path the processor runs, and with each filter of the long pass forced;
// each must also give exactly the hits of the baseline path, in the same
// order. Then sets of over a hundred thousand patterns, where the bucket
// filter fills up, on every path and filter. Every other search works in one scratch
// kept across sets and buffers, as the scan engine keeps one. Last, the same
// sets and buffers fed as streams, cut in pieces of every size, with
// occurrences planted across the junctions, on every path and filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "matcher/pattern_index.h"
#include "matcher/pattern_matcher.h"
#include "matcher/pattern_stream.h"
#include "matcher/reference_matcher.h"
#include "matcher/scan_choice.h"
#include "matcher/search_path.h"
#include "support/fixed_random.h"
#include "support/slow_tests.h"
#include "support/stream_pieces.h"

namespace vorbask {

namespace {

using testing::Bytes;
using testing::Hit;
using testing::ReferencePattern;

using Random = testing::FixedRandom;

const std::vector<Bytes> kAlphabets = {
    {'a', 'b', 'A', 'B'},
    {0, 0, 0, 0, 0, 0, 0, 1, 'a'},
    {'a', 'A', 'q', 'Q', 0x41, 0xC1, 0x61, 0xE1, 0x42, 0xC2, 0x01, 0x11},
    {'a', 'c', 'g', 't', 'A', 'C', 'G', 'T'},
    {},  // every byte
};

uint8_t SwapCase(uint8_t b) {
  if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 32);
  if (b >= 'A' && b <= 'Z') return static_cast<uint8_t>(b + 32);
  return b;
}

class CaseGenerator {
 public:
  explicit CaseGenerator(uint32_t seed) : random_(seed) {}

  void NextSet() { alphabet_ = random_.Pick(kAlphabets); }

  uint8_t Byte() {
    return alphabet_.empty() ? static_cast<uint8_t>(random_.Below(256)) : random_.Pick(alphabet_);
  }

  Bytes RandomBytes(uint32_t length) {
    Bytes bytes(length);
    for (uint8_t& b : bytes) b = Byte();
    return bytes;
  }

  // Lengths drawn for one set: short only, a mix, or long patterns above a
  // chosen window, some of them beyond 256 bytes.
  std::vector<uint32_t> Lengths() {
    const uint32_t count = random_.Chance(10) ? random_.Between(12, 40) : random_.Between(1, 10);
    const uint32_t shape = random_.Below(4);
    static const std::vector<uint32_t> kWindows = {3,  4,  5,   6,   7,   8,   12,  16,
                                                   31, 64, 100, 200, 254, 255, 256, 257};
    const uint32_t window = random_.Pick(kWindows);
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < count; ++i) {
      switch (shape) {
        case 0:
          lengths.push_back(random_.Between(1, 2));
          break;
        case 1:
          lengths.push_back(random_.Between(1, 12));
          break;
        case 2:
          lengths.push_back(random_.Chance(15) ? random_.Between(1, 2)
                                               : random_.Between(window, window + 40));
          break;
        default:
          lengths.push_back(random_.Between(window, 300));
          break;
      }
    }
    return lengths;
  }

  std::vector<ReferencePattern> Patterns() {
    if (random_.Chance(12)) return Family();
    std::vector<ReferencePattern> patterns;
    for (const uint32_t length : Lengths()) {
      ReferencePattern p;
      if (!patterns.empty() && random_.Chance(12)) {
        p.bytes = random_.Pick(patterns).bytes;  // a duplicate, perhaps in other case
        if (random_.Chance(50)) {
          for (uint8_t& b : p.bytes) b = random_.Chance(50) ? SwapCase(b) : b;
        }
      } else if (!patterns.empty() && random_.Chance(20)) {
        // A piece of another pattern, so that patterns overlap each other.
        const Bytes& other = random_.Pick(patterns).bytes;
        const uint32_t take = std::min<uint32_t>(length, static_cast<uint32_t>(other.size()));
        const uint32_t from = random_.Below(static_cast<uint32_t>(other.size()) - take + 1);
        p.bytes.assign(other.begin() + from, other.begin() + from + take);
      } else {
        p.bytes = RandomBytes(length);
      }
      p.caseSensitive = random_.Chance(30);
      p.value = static_cast<int32_t>(patterns.size());
      patterns.push_back(std::move(p));
    }
    return patterns;
  }

  // Many long patterns that begin alike (one key, long runs), many of them
  // prefixes of others.
  std::vector<ReferencePattern> Family() {
    const Bytes stem = RandomBytes(random_.Between(3, 6));
    std::vector<ReferencePattern> patterns;
    const uint32_t count = random_.Between(17, 60);
    for (uint32_t i = 0; i < count; ++i) {
      ReferencePattern p;
      if (!patterns.empty() && random_.Chance(30)) {
        const Bytes& other = random_.Pick(patterns).bytes;
        p.bytes.assign(other.begin(), other.begin() + random_.Between(3, other.size()));
      } else {
        p.bytes = stem;
        const Bytes tail = RandomBytes(random_.Below(12));
        p.bytes.insert(p.bytes.end(), tail.begin(), tail.end());
      }
      if (random_.Chance(20)) {
        for (uint8_t& b : p.bytes) b = random_.Chance(30) ? SwapCase(b) : b;
      }
      p.caseSensitive = random_.Chance(30);
      p.value = static_cast<int32_t>(patterns.size());
      patterns.push_back(std::move(p));
    }
    return patterns;
  }

  // Random bytes with occurrences of the patterns planted in them, some at the
  // very start and some ending at the very last byte.
  Bytes Buffer(const std::vector<ReferencePattern>& patterns) {
    static const std::vector<uint32_t> kLengthLimits = {4, 16, 64, 300, 700, 1500};
    // Now and then longer than a block of the long pass (8,192 starts).
    const uint32_t length = random_.Chance(2) ? random_.Between(8000, 20000)
                                              : random_.Between(1, random_.Pick(kLengthLimits));
    Bytes buffer = RandomBytes(length);
    const uint32_t plants = random_.Below(8);
    for (uint32_t i = 0; i < plants; ++i) {
      Bytes occurrence = random_.Pick(patterns).bytes;
      if (random_.Chance(50)) {
        for (uint8_t& b : occurrence) b = random_.Chance(30) ? SwapCase(b) : b;
      }
      if (occurrence.size() > buffer.size()) continue;
      const uint32_t room = static_cast<uint32_t>(buffer.size() - occurrence.size());
      const uint32_t where = random_.Chance(20)   ? 0
                             : random_.Chance(25) ? room
                                                  : random_.Below(room + 1);
      std::copy(occurrence.begin(), occurrence.end(), buffer.begin() + where);
    }
    return buffer;
  }

  bool Chance(uint32_t percent) { return random_.Chance(percent); }

 private:
  Random random_;
  Bytes alphabet_;
};

const std::vector<LongScan> kLongScans = {LongScan::kWindow, LongScan::kBuckets, LongScan::kHash};

// One matcher per search path the processor runs, the baseline first, with
// the filter its build chooses; then one on the widest path for each of the
// `forced` filters. All hold the same patterns.
class PathMatchers {
 public:
  explicit PathMatchers(const std::vector<LongScan>& forced) {
    for (const SearchPath path : kSearchPaths) {
      if (SearchPathSupported(path)) Create(path, std::nullopt);
    }
    for (const LongScan scan : forced) Create(BestSearchPath(), scan);
  }

  bool Register(const ReferencePattern& p) {
    for (const PatternMatcherPtr& matcher : matchers_) {
      if (PatternMatcherAdd(matcher.get(), p.bytes.data(), static_cast<int32_t>(p.bytes.size()),
                            p.caseSensitive, p.value) != MatcherResult::kDone) {
        return false;
      }
    }
    return true;
  }

  // Builds the matchers of the paths (nothing to do for those built).
  bool Prepare() const {
    for (const PatternMatcherPtr& matcher : matchers_) {
      if (PatternMatcherPrepare(matcher.get()) != MatcherResult::kDone) return false;
    }
    return true;
  }

  // The baseline path's hits against the reference, and every other path's
  // against the baseline's, in the same order.
  ::testing::AssertionResult SearchAgrees(const std::vector<ReferencePattern>& patterns,
                                          const Bytes& buffer,
                                          PatternSearchScratch* scratch) const {
    if (!Prepare()) return ::testing::AssertionFailure() << "a build failed";
    std::vector<Hit> baseline;
    for (size_t i = 0; i < matchers_.size(); ++i) {
      std::vector<Hit> hits;
      const int32_t count = PatternMatcherSearch(matchers_[i].get(), buffer.data(),
                                                 static_cast<int32_t>(buffer.size()),
                                                 testing::RecordHit, &hits, scratch);
      if (count != static_cast<int32_t>(hits.size())) {
        return ::testing::AssertionFailure()
               << names_[i] << " returned " << count << " for " << hits.size();
      }
      if (i == 0) {
        baseline = std::move(hits);
      } else if (hits != baseline) {
        return ::testing::AssertionFailure() << names_[i] << ": not the baseline path's hits";
      }
    }
    return testing::SameHits(patterns, buffer, baseline);
  }

  // Every matcher, fed buffer as a stream in pieces of `lengths`, finds
  // each occurrence that the reference finds in the whole buffer, once, at
  // its position.
  ::testing::AssertionResult StreamAgrees(const std::vector<ReferencePattern>& patterns,
                                          const Bytes& buffer, const std::vector<size_t>& lengths,
                                          PatternSearchScratch* scratch) const {
    using StreamHits = std::vector<std::pair<int64_t, int32_t>>;
    StreamHits expected;
    for (const Hit& hit : testing::ReferenceSearch(patterns, buffer)) {
      expected.emplace_back(hit.position, hit.value);
    }
    std::sort(expected.begin(), expected.end());
    for (size_t i = 0; i < matchers_.size(); ++i) {
      StreamHits hits;
      const auto record = [](int64_t position, int32_t value, void* user) {
        static_cast<StreamHits*>(user)->emplace_back(position, value);
      };
      PatternStream stream;
      size_t fed = 0;
      for (const size_t length : lengths) {
        const int32_t result = PatternStreamFeed(&stream, matchers_[i].get(), buffer.data() + fed,
                                                 length, record, &hits, scratch);
        if (result != 0) return ::testing::AssertionFailure() << names_[i] << " fed " << result;
        fed += length;
      }
      std::sort(hits.begin(), hits.end());
      if (hits != expected) {
        return ::testing::AssertionFailure() << names_[i] << ": " << hits.size() << " hits for "
                                             << expected.size() << " in the whole buffer";
      }
    }
    return ::testing::AssertionSuccess();
  }

  size_t size() const { return matchers_.size(); }

 private:
  void Create(SearchPath path, std::optional<LongScan> scan) {
    PatternMatcherPtr matcher(PatternMatcherCreate());
    if (matcher == nullptr || !PatternIndexSetSearchPath(matcher->index, path)) return;
    PatternIndexForceLongScan(matcher->index, scan);
    names_.push_back(std::string(SearchPathName(path)) + (scan ? "/" : "") +
                     (scan ? LongScanName(*scan) : ""));
    matchers_.push_back(std::move(matcher));
  }

  std::vector<std::string> names_;
  std::vector<PatternMatcherPtr> matchers_;
};

std::string Describe(const std::vector<ReferencePattern>& patterns, const Bytes& buffer) {
  std::string text = "set of " + std::to_string(patterns.size()) + " patterns, lengths";
  for (const ReferencePattern& p : patterns) {
    text += " " + std::to_string(p.bytes.size()) + (p.caseSensitive ? "c" : "");
  }
  return text + "; buffer of " + std::to_string(buffer.size()) + " bytes";
}

TEST(MatcherDifferential, EveryPathAgreesWithTheReference) {
  // Under a sanitizer or qemu, a quarter of the sets (each filter still meets
  // 200 of them); the native builds run them all.
  constexpr int kSets = testing::kSlowTests ? 600 : 2500;
  constexpr int kBuffersPerSet = 4;
  CaseGenerator generator(20240611);
  const PatternSearchScratchPtr scratch(PatternSearchScratchCreate());
  ASSERT_NE(scratch, nullptr);
  int failures = 0;
  for (int set = 0; set < kSets && failures < 5; ++set) {
    generator.NextSet();
    std::vector<ReferencePattern> patterns = generator.Patterns();
    // One filter forced on the widest path, another for each set in turn.
    PathMatchers matchers({kLongScans[set % kLongScans.size()]});
    ASSERT_GE(matchers.size(), 2u) << "the baseline path always runs";
    for (const ReferencePattern& p : patterns) ASSERT_TRUE(matchers.Register(p));
    // Built now, or just before the first search.
    if (generator.Chance(50)) {
      ASSERT_TRUE(matchers.Prepare());
    }

    for (int round = 0; round < kBuffersPerSet; ++round) {
      if (round == 2 && generator.Chance(25)) {
        // A registration after the build: the next build takes it.
        ReferencePattern late = generator.Patterns().front();
        late.value = static_cast<int32_t>(patterns.size());
        ASSERT_TRUE(matchers.Register(late));
        patterns.push_back(std::move(late));
      }
      const Bytes buffer = generator.Buffer(patterns);
      const ::testing::AssertionResult agrees =
          matchers.SearchAgrees(patterns, buffer, round % 2 == 0 ? scratch.get() : nullptr);
      if (!agrees) {
        ++failures;
        ADD_FAILURE() << "set " << set << " round " << round << ": " << Describe(patterns, buffer)
                      << "\n"
                      << agrees.message();
      }
    }
  }
}

// A set the size of a real signature library: random literals of 6 to 48
// bytes (70% caseless), families that begin alike, a few of 3 to 5 bytes;
// a buffer of random bytes, text and zero runs with many of them planted.
std::vector<ReferencePattern> LargeSet(Random& random, uint32_t count) {
  std::vector<ReferencePattern> patterns;
  patterns.reserve(count);
  const Bytes stem = {'h', 't', 't', 'p', ':', '/', '/'};
  for (uint32_t i = 0; i < count; ++i) {
    ReferencePattern p;
    const uint32_t length = random.Chance(1) ? random.Between(3, 5) : random.Between(6, 48);
    if (random.Chance(5)) p.bytes = stem;
    while (p.bytes.size() < length) {
      p.bytes.push_back(
          static_cast<uint8_t>(random.Chance(20) ? 'a' + random.Below(26) : random.Below(256)));
    }
    p.caseSensitive = random.Chance(30);
    p.value = static_cast<int32_t>(i);
    patterns.push_back(std::move(p));
  }
  return patterns;
}

Bytes LargeBuffer(Random& random, const std::vector<ReferencePattern>& patterns, uint32_t length) {
  Bytes buffer;
  while (buffer.size() < length) {
    const uint32_t kind = random.Below(10);
    if (kind == 0) {
      buffer.insert(buffer.end(), random.Between(1, 300), 0);
    } else if (kind <= 3) {
      Bytes occurrence = random.Pick(patterns).bytes;
      for (uint8_t& b : occurrence) b = random.Chance(30) ? SwapCase(b) : b;
      buffer.insert(buffer.end(), occurrence.begin(), occurrence.end() - random.Chance(10));
    } else {
      for (uint32_t i = random.Between(1, 64); i > 0; --i) {
        buffer.push_back(
            static_cast<uint8_t>(random.Chance(50) ? 'a' + random.Below(26) : random.Below(256)));
      }
    }
  }
  buffer.resize(length);
  return buffer;
}

TEST(MatcherDifferential, LargeSetsAgreeOnEveryPathAndFilter) {
  // Above a hundred thousand, where eight buckets hold 15,000 patterns each.
  constexpr uint32_t kPatterns = 120000;
  Random random(20261215);
  const std::vector<ReferencePattern> patterns = LargeSet(random, kPatterns);
  PathMatchers matchers(kLongScans);
  for (const ReferencePattern& p : patterns) ASSERT_TRUE(matchers.Register(p));
  ASSERT_TRUE(matchers.Prepare());
  const PatternSearchScratchPtr scratch(PatternSearchScratchCreate());
  ASSERT_NE(scratch, nullptr);
  // The reference tries every pattern at every position; under a sanitizer
  // or qemu the longer buffer is cut to 8 KiB (the set, and so each
  // filter's fill, stays whole).
  for (const uint32_t length : {testing::kSlowTests ? 1u << 13 : 1u << 16, 700u}) {
    const Bytes buffer = LargeBuffer(random, patterns, length);
    EXPECT_TRUE(matchers.SearchAgrees(patterns, buffer, scratch.get())) << length << " bytes";
  }
}

TEST(MatcherDifferential, StreamsFindTheHitsOfTheWholeBuffer) {
  constexpr int kSets = 60;
  constexpr size_t kLongestOneBytePieces = 300;  // a feed per byte: kept short
  CaseGenerator generator(20261216);
  Random random(20261216);
  const PatternSearchScratchPtr scratch(PatternSearchScratchCreate());
  ASSERT_NE(scratch, nullptr);
  int failures = 0;
  for (int set = 0; set < kSets && failures < 5; ++set) {
    generator.NextSet();
    const std::vector<ReferencePattern> patterns = generator.Patterns();
    PathMatchers matchers({kLongScans[set % kLongScans.size()]});
    for (const ReferencePattern& p : patterns) ASSERT_TRUE(matchers.Register(p));
    ASSERT_TRUE(matchers.Prepare());
    std::vector<Bytes> occurrences;
    uint32_t longest = 0;
    for (const ReferencePattern& p : patterns) {
      occurrences.push_back(p.bytes);
      longest = std::max(longest, static_cast<uint32_t>(p.bytes.size()));
    }
    for (const testing::Pieces pieces : testing::kEveryPieces) {
      Bytes buffer = generator.Buffer(patterns);
      if (pieces == testing::Pieces::kOneByte && buffer.size() > kLongestOneBytePieces) {
        buffer.resize(kLongestOneBytePieces);
      }
      const std::vector<size_t> lengths =
          testing::CutLengths(random, pieces, buffer.size(), longest);
      testing::PlantAcrossJunctions(random, lengths, occurrences, &buffer);
      const ::testing::AssertionResult agrees =
          matchers.StreamAgrees(patterns, buffer, lengths, scratch.get());
      if (!agrees) {
        ++failures;
        ADD_FAILURE() << "set " << set << ", pieces " << testing::PiecesName(pieces) << ": "
                      << Describe(patterns, buffer) << "\n"
                      << agrees.message();
      }
    }
  }
}

}  // namespace
}  // namespace vorbask
