#include "base/assertion.h"

#include <gtest/gtest.h>

namespace vorbask {
namespace {

// The builds that test check their assertions; the others only compile the
// condition, without evaluating it.
TEST(VorbaskAssert, ChecksWhereSwitchedOnAndEvaluatesNothingElsewhere) {
  int evaluated = 0;
  const auto holds = [&evaluated] { return ++evaluated == 1; };
  VORBASK_ASSERT(holds());
#if defined(VORBASK_ASSERTIONS) && VORBASK_ASSERTIONS
  EXPECT_EQ(evaluated, 1);
  EXPECT_DEATH(VORBASK_ASSERT(evaluated == 2), "assertion failed: evaluated == 2");
#else
  EXPECT_EQ(evaluated, 0);
#endif
}

}  // namespace
}  // namespace vorbask
