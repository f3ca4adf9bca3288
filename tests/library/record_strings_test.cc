// The catalogue's string storage: the strings of a record are placed one
// after another, each with its padding, whether into reserved room or into
// a block that grows as records are added (as the rule compiler adds them),
// and an offset keeps finding them as the block grows.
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
    std::vector<std::vector<uint8_t>> first;
    std::vector<std::vector<uint8_t>> second;
    std::vector<uint32_t> where;
    // Lengths that cross growths, one longer than a growth, and empty ones.
    for (size_t i = 0; i < 3000; ++i) {
      const size_t length = i == 1500 ? 200'000 : i * 7 % 97;
      first.emplace_back(length, static_cast<uint8_t>(i));
      second.emplace_back(i % 5, static_cast<uint8_t>(~i));
      where.push_back(strings.Place({{first.back(), 4}, {second.back(), 1}}));
    }
    const uint8_t zeros[4] = {};
    for (size_t i = 0; i < first.size(); ++i) {
      const uint8_t* at = strings.At(where[i]);
      if (!first[i].empty()) {
        ASSERT_EQ(std::memcmp(at, first[i].data(), first[i].size()), 0) << i;
        EXPECT_EQ(std::memcmp(at + first[i].size(), zeros, 4), 0) << i;
        at += first[i].size() + 4;
      }
      if (second[i].empty()) continue;
      EXPECT_EQ(std::memcmp(at, second[i].data(), second[i].size()), 0) << i;
      EXPECT_EQ(at[second[i].size()], 0) << i;
    }
  }
}

}  // namespace
}  // namespace vorbask
