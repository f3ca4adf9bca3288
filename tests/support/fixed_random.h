// Draws from a fixed-seed engine without the standard distributions, whose
// results differ between standard libraries: the random tests see the same
// cases on every platform.
#ifndef VORBASK_TESTS_SUPPORT_FIXED_RANDOM_H_
#define VORBASK_TESTS_SUPPORT_FIXED_RANDOM_H_

#include <cstdint>
#include <random>
#include <vector>

namespace vorbask::testing {

class FixedRandom {
 public:
  explicit FixedRandom(uint32_t seed) : engine_(seed) {}
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(engine_() % bound); }
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<uint32_t>(items.size()))];
  }

 private:
  std::mt19937 engine_;
};

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_FIXED_RANDOM_H_
