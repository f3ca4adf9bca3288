// The processor count follows the affinity mask the process is given.
#include "platform/processors.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sched.h>
#endif

namespace vorbask::platform {
namespace {

TEST(Processors, AtLeastOne) { EXPECT_GE(UsableProcessorCount(), 1); }

#if !defined(_WIN32)
// Restricts the calling thread to the first `count` processors of its mask
// for as long as it lives; false when it has fewer.
class AffinityRestriction {
 public:
  explicit AffinityRestriction(int count) {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &narrowed);
        ++kept;
      }
    }
    applied_ = kept == count && sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
  }
  ~AffinityRestriction() {
    if (applied_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  AffinityRestriction(const AffinityRestriction&) = delete;
  AffinityRestriction& operator=(const AffinityRestriction&) = delete;

  bool applied() const { return applied_; }

 private:
  cpu_set_t saved_;
  bool applied_ = false;
};

TEST(Processors, FollowTheAffinityMask) {
  for (const int count : {1, 2}) {
    const AffinityRestriction restriction(count);
    if (!restriction.applied()) continue;  // a machine with fewer processors
    EXPECT_EQ(UsableProcessorCount(), count);
  }
}
#endif

}  // namespace
}  // namespace vorbask::platform
