// The catalogue's string storage: strings placed beyond the reserved room
// (one by one, as the rule compiler places them) share blocks, a string
// longer than a block gets one of its own, and every string keeps its bytes
// and its zero padding whichever way it was placed.
#include "library/record_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vorbask {
namespace {

TEST(RecordStrings, EveryStringKeepsItsBytesAndPadding) {
  for (const size_t reserved : {size_t{0}, size_t{100}}) {
    RecordStrings strings;
    strings.Reserve(reserved);
    std::vector<std::vector<uint8_t>> placed;
    std::vector<RecordBytes> where;
    // Lengths that cross block ends, and one longer than a block.
    for (size_t i = 0; i < 3000; ++i) {
      const size_t length = i == 1500 ? 200'000 : 1 + i * 7 % 97;
      placed.emplace_back(length, static_cast<uint8_t>(i));
      where.push_back(strings.Place(placed.back(), 4));
    }
    for (size_t i = 0; i < placed.size(); ++i) {
      ASSERT_TRUE(where[i]) << i;
      EXPECT_EQ(std::memcmp(where[i].get(), placed[i].data(), placed[i].size()), 0) << i;
      const uint8_t zeros[4] = {};
      EXPECT_EQ(std::memcmp(where[i].get() + placed[i].size(), zeros, 4), 0) << i;
    }
    EXPECT_FALSE(strings.Place({}, 4));
  }
}

}  // namespace
}  // namespace vorbask
