// Allocation failures while a handle is loaded (library and engine) and while
// it scans: the global allocator of this test binary fails the n-th
// allocation on request. For every n up to the number of allocations a
// successful load makes, the load either fails with nothing left in the
// handle or yields a handle that scans without harm (a matcher that could
// not store a pattern just never finds it); the asan build checks that
// nothing leaks. Once n is past them, the load succeeds and finds what the
// library describes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "api/report.h"
#include "api/scan_driver.h"
#include "api/scan_handle.h"
#include "detection_library.h"
#include "support/failing_allocator.h"
#include "support/temp_dir.h"

namespace vorbask {
namespace {

int32_t ScanAlpha(ScanHandle& handle, ReportContext& context) {
  static const uint8_t kData[] = {'a', 'l', 'p', 'h', 'a'};
  handle.reportContext = &context;
  const int32_t fired = ScanHandleScanBuffer(&handle, kData, sizeof kData);
  handle.reportContext = nullptr;
  return fired;
}

TEST(ScanOom, EveryAllocationFailureWhileLoadingIsClean) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());

  bool loadedWhole = false;
  int failures = 0;
  for (long n = 0; n < 2000 && !loadedWhole; ++n) {
    ScanHandle handle;
    const bool loaded =
        testing::WithFailingAllocation(n, [&] { return ScanHandleLoad(&handle, path.c_str()); });
    if (!loaded) {
      ++failures;
      EXPECT_EQ(handle.library, nullptr) << "failing allocation " << n;
      EXPECT_EQ(handle.engine, nullptr) << "failing allocation " << n;
      continue;
    }
    ReportContext context;
    const int32_t fired = ScanAlpha(handle, context);
    EXPECT_GE(fired, 0) << "failing allocation " << n;
    EXPECT_EQ(context.reportCount, fired) << "failing allocation " << n;
    // Past the last allocation of a load nothing failed: everything is found.
    loadedWhole = fired == 2;
    ScanHandleClear(&handle);
  }
  EXPECT_TRUE(loadedWhole);
  EXPECT_GT(failures, 10);
}

// Everything a pass works in is made with the handle: a scan with no memory
// left finds what a scan with memory finds.
TEST(ScanOom, AScanAllocatesNothing) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());
  ScanHandle handle;
  ASSERT_TRUE(ScanHandleLoad(&handle, path.c_str()));
  ReportContext context;
  EXPECT_EQ(testing::WithFailingAllocation(0, [&] { return ScanAlpha(handle, context); }), 2);
  EXPECT_EQ(context.reportCount, 2);
  ScanHandleClear(&handle);
}

void VORBASK_CALL CountDelivery(int32_t, const VorbaskWideChar*, uintptr_t user) {
  ++*reinterpret_cast<int*>(user);
}

TEST(ScanOom, DeliveringAWideNameWithoutMemoryKeepsTheCount) {
  ReportContext context;
  context.callbackW = CountDelivery;
  int delivered = 0;
  context.userValue = reinterpret_cast<uintptr_t>(&delivered);
  testing::WithFailingAllocation(0, [&] {
    ReportDetection("a name long enough to need the heap for its wide form", 1.0, &context);
  });
  EXPECT_EQ(context.reportCount, 1);
  EXPECT_EQ(delivered, 0);
  ReportDetection("name", 1.0, &context);
  EXPECT_EQ(context.reportCount, 2);
  EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace vorbask
