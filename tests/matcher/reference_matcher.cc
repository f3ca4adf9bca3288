#include "matcher/reference_matcher.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace vorbask::testing {
namespace {

uint8_t Fold(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b; }

Bytes Folded(const Bytes& bytes) {
  Bytes out(bytes);
  std::transform(out.begin(), out.end(), out.begin(), Fold);
  return out;
}

bool MatchesAt(const ReferencePattern& pattern, const Bytes& buffer, size_t at) {
  if (at + pattern.bytes.size() > buffer.size()) return false;
  for (size_t i = 0; i < pattern.bytes.size(); ++i) {
    const uint8_t want = pattern.bytes[i];
    const uint8_t have = buffer[at + i];
    if (pattern.caseSensitive ? want != have : Fold(want) != Fold(have)) return false;
  }
  return true;
}

// Where a hit of this pattern stands in the reporting order at one position:
// short patterns (1-2 bytes) first, by folded bytes (shorter first on a tie);
// then long ones, by the key of their first three folded bytes (low four bits
// of the first byte, then the second and third). Encoded as one number that
// sorts the same way.
uint32_t OrderClass(const ReferencePattern& pattern) {
  const Bytes folded = Folded(pattern.bytes);
  if (folded.size() == 1) return uint32_t{folded[0]} << 9;
  if (folded.size() == 2) return uint32_t{folded[0]} << 9 | (256 + folded[1]);
  return 1u << 24 | uint32_t(folded[0] & 0x0F) << 16 | uint32_t{folded[1]} << 8 | folded[2];
}

struct RankedHit {
  int32_t position;
  uint32_t orderClass;
  int32_t value;
  // Long hits after short ones, then by position, then by class.
  uint64_t Rank() const {
    const uint64_t isLong = orderClass >> 24;
    return isLong << 62 | uint64_t(position) << 25 | (orderClass & 0xFFFFFF);
  }
  bool operator<(const RankedHit& other) const {
    return Rank() != other.Rank() ? Rank() < other.Rank() : value < other.value;
  }
  bool operator==(const RankedHit& other) const = default;
};

std::vector<RankedHit> Rank(const std::vector<ReferencePattern>& patterns,
                            const std::vector<Hit>& hits, std::string* error) {
  std::map<int32_t, uint32_t> classes;
  for (const ReferencePattern& p : patterns) classes[p.value] = OrderClass(p);
  std::vector<RankedHit> ranked;
  for (const Hit& hit : hits) {
    const auto found = classes.find(hit.value);
    if (found == classes.end()) {
      *error = "hit with unknown value " + std::to_string(hit.value);
      return {};
    }
    ranked.push_back({hit.position, found->second, hit.value});
  }
  return ranked;
}

std::string Describe(const std::vector<Hit>& hits) {
  std::ostringstream out;
  for (size_t i = 0; i < hits.size() && i < 40; ++i) {
    out << " (" << hits[i].position << "," << hits[i].value << ")";
  }
  if (hits.size() > 40) out << " ... " << hits.size() << " in all";
  return out.str();
}

}  // namespace

std::vector<Hit> ReferenceSearch(const std::vector<ReferencePattern>& patterns,
                                 const Bytes& buffer) {
  // Every pattern is tried at every position where its first folded byte
  // stands, so that sets of a hundred thousand patterns take seconds.
  std::vector<std::vector<const ReferencePattern*>> byFirstByte(256);
  for (const ReferencePattern& p : patterns) byFirstByte[Fold(p.bytes[0])].push_back(&p);
  std::vector<RankedHit> ranked;
  for (size_t at = 0; at < buffer.size(); ++at) {
    for (const ReferencePattern* p : byFirstByte[Fold(buffer[at])]) {
      if (MatchesAt(*p, buffer, at))
        ranked.push_back({static_cast<int32_t>(at), OrderClass(*p), p->value});
    }
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedHit& a, const RankedHit& b) { return a.Rank() < b.Rank(); });
  std::vector<Hit> hits;
  for (const RankedHit& r : ranked) hits.push_back({r.position, r.value});
  return hits;
}

::testing::AssertionResult SameHits(const std::vector<ReferencePattern>& patterns,
                                    const Bytes& buffer, const std::vector<Hit>& actual) {
  const std::vector<Hit> expected = ReferenceSearch(patterns, buffer);
  std::string error;
  std::vector<RankedHit> got = Rank(patterns, actual, &error);
  if (!error.empty()) return ::testing::AssertionFailure() << error;
  auto failure = [&](const std::string& what) {
    return ::testing::AssertionFailure()
           << what << "\n  expected:" << Describe(expected) << "\n  actual:  " << Describe(actual);
  };
  if (actual.size() != expected.size()) return failure("different numbers of hits");
  for (size_t i = 1; i < got.size(); ++i) {
    if (got[i].Rank() < got[i - 1].Rank()) {
      return failure("hit " + std::to_string(i) + " is out of order");
    }
  }
  std::vector<RankedHit> want = Rank(patterns, expected, &error);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  if (got != want) return failure("different hits");
  return ::testing::AssertionSuccess();
}

}  // namespace vorbask::testing
