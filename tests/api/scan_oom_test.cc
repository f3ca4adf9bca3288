// Allocation failures while a handle is loaded (library, engine, room for
// names; the library's tables built or shared with a live handle) and while
// it scans, on the internal pieces behind the exports, so
// that every build runs it (the DLL of the Windows builds keeps an allocator
// of its own, out of reach of allocation_sweep_test.cc). The global allocator
// of this test binary fails each allocation in its turn; every load must fail
// with nothing left in the handle or give a handle that finds everything, and
// every scan must fail with no report or report everything. The library adds
// a rule that fires on a buffer without hits to the detection library, so
// that a search that could not run shows as a wrong report, not as 0. A
// pass over a stream fails cleanly when its room cannot be made.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "api/report.h"
#include "api/scan_driver.h"
#include "api/scan_handle.h"
#include "detection_library.h"
#include "rules/opcodes.h"
#include "support/failing_allocator.h"
#include "support/library_files.h"
#include "support/temp_dir.h"

namespace vorbask {
namespace {

using testing::AllocationFailure;

// "alpha" fires X and Y of the detection library; "no alpha" fires only when
// alpha is absent.
constexpr uint8_t kData[] = {'a', 'l', 'p', 'h', 'a'};
constexpr char kExpected[] = "X,Y,";

struct ScanOutcome {
  bool loaded = false;
  int32_t fired = 0;
  int32_t reported = 0;
  std::array<char, 64> names{};  // the delivered names, each followed by a comma
};

void Append(ScanOutcome* outcome, const char* name) {
  const size_t used = std::strlen(outcome->names.data());
  std::snprintf(outcome->names.data() + used, outcome->names.size() - used, "%s,", name);
}

void VORBASK_CALL RecordA(int32_t, const char* name, uintptr_t user) {
  Append(reinterpret_cast<ScanOutcome*>(user), name != nullptr ? name : "");
}

void VORBASK_CALL RecordW(int32_t, const VorbaskWideChar* name, uintptr_t user) {
  std::array<char, 32> narrow{};
  for (size_t i = 0; name[i] != 0 && i + 1 < narrow.size(); ++i) {
    narrow[i] = static_cast<char>(name[i]);
  }
  Append(reinterpret_cast<ScanOutcome*>(user), narrow.data());
}

void ScanInto(ScanHandle& handle, bool wide, ScanOutcome* outcome) {
  ReportContext context;
  if (wide) {
    context.callbackW = RecordW;
  } else {
    context.callbackA = RecordA;
  }
  context.userValue = reinterpret_cast<uintptr_t>(outcome);
  context.wideNames = &handle.wideNames;
  outcome->fired = ScanHandleScanBuffer(&handle, kData, sizeof kData, &context);
  outcome->reported = context.reportCount;
}

ScanOutcome LoadAndScan(const std::string& path, bool wide) {
  ScanOutcome outcome;
  ScanHandle handle;
  outcome.loaded = ScanHandleLoad(&handle, path.c_str());
  if (outcome.loaded) ScanInto(handle, wide, &outcome);
  ScanHandleClear(&handle);
  return outcome;
}

class ScanOom : public ::testing::TestWithParam<AllocationFailure> {};

TEST_P(ScanOom, EveryAllocationFailureIsACleanFailureOrTheFullResult) {
  ContainerSource source = testing::DetectionLibrarySource();
  source.rules.push_back(
      testing::Rule(120, "no alpha", testing::CountedNode(OP_NOT, {testing::SigNode(17)})));
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", PackLibrary(BuildContainer(source)));

  // Once building the library's tables, once sharing those of a live handle.
  for (const bool sharing : {false, true}) {
    ScanHandle live;
    if (sharing) {
      ASSERT_TRUE(ScanHandleLoad(&live, path.c_str()));
    }
    for (const bool wide : {false, true}) {
      long failedLoads = 0;
      testing::SweepAllocationFailures(
          GetParam(), [&] { return LoadAndScan(path, wide); },
          [&](long n, const ScanOutcome& outcome) {
            if (!outcome.loaded) {
              ++failedLoads;
              return;
            }
            if (outcome.fired <= 0) {
              EXPECT_EQ(outcome.reported, 0) << "allocation " << n;
              EXPECT_STREQ(outcome.names.data(), "") << "allocation " << n;
              return;
            }
            EXPECT_EQ(outcome.reported, 2) << "allocation " << n;
            EXPECT_STREQ(outcome.names.data(), kExpected) << "allocation " << n;
          });
      EXPECT_GT(failedLoads, sharing ? 5 : 10) << (wide ? "wide" : "ansi");
    }
    ScanHandleClear(&live);
  }
}

// Everything a pass works in, the UTF-16 names included, is made with the
// handle: a scan with no memory left finds what a scan with memory finds.
TEST(ScanOomPass, AScanAllocatesNothing) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());
  for (const bool wide : {false, true}) {
    ScanHandle handle;
    ASSERT_TRUE(ScanHandleLoad(&handle, path.c_str()));
    ScanOutcome outcome;
    testing::WithFailingAllocation(0, [&] { ScanInto(handle, wide, &outcome); });
    EXPECT_EQ(outcome.fired, 2) << (wide ? "wide" : "ansi");
    EXPECT_EQ(outcome.reported, 2) << (wide ? "wide" : "ansi");
    EXPECT_STREQ(outcome.names.data(), kExpected) << (wide ? "wide" : "ansi");
    ScanHandleClear(&handle);
  }
}

// A pass over a stream, fed in two pieces; the feeds' first failure and the
// pass's result.
std::pair<int32_t, int32_t> StreamPass(ScanEngine* engine) {
  ScanEngineBeginPass(engine);
  int32_t failure = ScanEngineFeed(engine, kData, 2);
  const int32_t second = ScanEngineFeed(engine, kData + 2, sizeof kData - 2);
  if (failure == 0) failure = second;
  return {failure, ScanEngineFinishPass(engine)};
}

// A stream's room is made by its engine's first feed: without memory the
// feeds and the pass fail, with no rule evaluated; once it is made, streams
// allocate nothing.
TEST(ScanOomPass, AStreamWithoutRoomFailsAndLaterStreamsAllocateNothing) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());
  ScanHandle handle;
  ASSERT_TRUE(ScanHandleLoad(&handle, path.c_str()));
  const auto failed =
      testing::WithFailingAllocation(0, [&] { return StreamPass(handle.engine.get()); });
  EXPECT_EQ(failed.first, kPassOutOfMemory);
  EXPECT_EQ(failed.second, kPassOutOfMemory);
  EXPECT_EQ(StreamPass(handle.engine.get()), std::make_pair(0, 2));
  EXPECT_EQ(testing::WithFailingAllocation(0, [&] { return StreamPass(handle.engine.get()); }),
            std::make_pair(0, 2));
  ScanHandleClear(&handle);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScanOom,
                         ::testing::Values(AllocationFailure::kOnce,
                                           AllocationFailure::kPersistent));

}  // namespace
}  // namespace vorbask
