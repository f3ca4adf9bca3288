// The helpers that touch a large mapped file's pages ahead of its scan, and
// the spare processors they are lent: every piece touched once and nothing
// past the end, every helper joined, no processor lent twice.
#include "scanner/page_warmer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/mapped_file.h"
#include "scanner/spare_cores.h"
#include "support/temp_dir.h"

namespace vorbask::tool {
namespace {

using vorbask::testing::TempDir;
constexpr size_t kPiece = PageWarmer::kPiece;

// Waits (a generous bound, not a measure of speed) until every piece is
// touched.
bool AllTouched(const PageWarmer& warmer, size_t pieces) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (warmer.piecesTouched() < pieces) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Sizes that end inside a page and inside a piece: a touch past the end is an
// out-of-bounds read that the address sanitizer reports.
TEST(PageWarmer, TouchesEveryPieceOnceAndNothingPastTheEnd) {
  const size_t sizes[] = {1, 4095, kPiece, 3 * kPiece + 4097};
  for (const size_t size : sizes) {
    for (const int helpers : {1, 3}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", helpers " + std::to_string(helpers));
      const std::vector<uint8_t> bytes(size, 0x5A);
      PageWarmer warmer(bytes, helpers);
      const size_t pieces = (size + kPiece - 1) / kPiece;
      EXPECT_TRUE(AllTouched(warmer, pieces));
      warmer.Stop();
      EXPECT_EQ(warmer.piecesTouched(), pieces);
    }
  }
}

TEST(PageWarmer, WithoutHelpersOrBytesNothingIsTouched) {
  const std::vector<uint8_t> bytes(kPiece, 1);
  PageWarmer none(bytes, 0);
  none.Stop();
  EXPECT_EQ(none.piecesTouched(), 0u);
  PageWarmer empty(std::span<const uint8_t>(), 3);
  empty.Stop();
  EXPECT_EQ(empty.piecesTouched(), 0u);
}

// Stopped at once or left to its destructor, a warmer over a large span
// joins its helpers (the sanitizers see a helper that outlives its bytes).
TEST(PageWarmer, StoppingEarlyJoinsEveryHelper) {
  const std::vector<uint8_t> bytes(64 * kPiece, 7);
  {
    PageWarmer stopped(bytes, kMostPageWarmers);
    stopped.Stop();
    EXPECT_LE(stopped.piecesTouched(), 64u);
    stopped.Stop();  // a second stop does nothing
  }
  { const PageWarmer dropped(bytes, kMostPageWarmers); }
}

// A file that grows after it was mapped is touched as mapped.
TEST(PageWarmer, AMappedFileThatGrowsIsTouchedAsMapped) {
  const TempDir dir;
  const std::string path = dir.Write("growing", std::vector<uint8_t>(2 * kPiece + 10, 'x'));
  platform::MappedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, &error)) << error;
  ASSERT_TRUE(file.Map(&error, platform::MappedFile::PageTables::kOnFirstTouch)) << error;
  std::filesystem::resize_file(path, 8 * kPiece);
  PageWarmer warmer(file.bytes(), 2);
  EXPECT_TRUE(AllTouched(warmer, 3));
  warmer.Stop();
  EXPECT_EQ(warmer.piecesTouched(), 3u);
}

// Not under qemu-user (the i686 build), where a read past the end of a
// mapped file never completes.
#if defined(__linux__) && !defined(__i386__)
// A file that shrinks under its mapping faults in the helpers that touch past
// its new end as it would in the scanning thread; the mapping is guarded, so
// they carry on over zeros and the file says that it changed.
TEST(PageWarmer, AMappedFileThatShrinksIsTouchedToItsEndAndSaysSo) {
  const TempDir dir;
  const std::string path = dir.Write("shrinking", std::vector<uint8_t>(4 * kPiece, 'x'));
  platform::MappedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, &error)) << error;
  ASSERT_TRUE(file.Map(&error, platform::MappedFile::PageTables::kOnFirstTouch)) << error;
  std::filesystem::resize_file(path, 100);
  PageWarmer warmer(file.bytes(), 2);
  EXPECT_TRUE(AllTouched(warmer, 4));
  warmer.Stop();
  EXPECT_FALSE(file.MappedBytesIntact(&error));
  EXPECT_EQ(error, "the file became shorter while it was being read");
}
#endif

// Processors are lent at most once at a time and come back with the loan.
TEST(SpareCores, LendsWhatIsSpareAndTakesItBack) {
  SpareCores cores(5);
  {
    const CoreLoan first(&cores, 3);
    const CoreLoan second(&cores, 3);
    const CoreLoan third(&cores, 3);
    EXPECT_EQ(first.count(), 3);
    EXPECT_EQ(second.count(), 2);
    EXPECT_EQ(third.count(), 0);
  }
  EXPECT_EQ(cores.Take(10), 5);
  cores.Give(1);  // a worker that has finished
  EXPECT_EQ(CoreLoan(&cores, 3).count(), 1);

  SpareCores oversubscribed(-3);  // more workers than processors
  EXPECT_EQ(oversubscribed.Take(3), 0);
  EXPECT_EQ(CoreLoan(nullptr, 3).count(), 0);
}

}  // namespace
}  // namespace vorbask::tool
