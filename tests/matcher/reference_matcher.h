// A naive matcher to check the real one against: every pattern is tried at
// every position, and the hits are put in the order the search must report
// them. Written from the definition of a hit only; shares no code with the
// matcher.
#ifndef VORBASK_TESTS_MATCHER_REFERENCE_MATCHER_H_
#define VORBASK_TESTS_MATCHER_REFERENCE_MATCHER_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorbask::testing {

using Bytes = std::vector<uint8_t>;

struct ReferencePattern {
  Bytes bytes;
  bool caseSensitive = false;
  int32_t value = 0;
};

struct Hit {
  int32_t position = 0;
  int32_t value = 0;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// The bytes of a text.
inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A hit callback that appends to the std::vector<Hit> given as user pointer.
inline void RecordHit(int32_t position, int32_t value, void* user) {
  static_cast<std::vector<Hit>*>(user)->push_back({position, value});
}

// All hits of patterns in buffer, in reporting order; among entries that
// compare equal in the sort, in the order of `patterns`.
std::vector<Hit> ReferenceSearch(const std::vector<ReferencePattern>& patterns,
                                 const Bytes& buffer);

// Whether `actual` is a correct report: the same hits as the reference, in
// reporting order, where hits at one position of entries that compare equal
// may come in any order. Values must identify the patterns (all distinct).
::testing::AssertionResult SameHits(const std::vector<ReferencePattern>& patterns,
                                    const Bytes& buffer, const std::vector<Hit>& actual);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_MATCHER_REFERENCE_MATCHER_H_
