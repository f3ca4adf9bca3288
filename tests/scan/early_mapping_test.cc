// A large file mapped before its turn: whatever happens to the file in
// between, its scan gives what a scan without the early mapping gives, and
// the helpers are stopped and their processors given back before the result
// is returned.
#include "tools/vorbask/early_mapping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "scan/scan_fixture.h"
#include "support/temp_dir.h"
#include "tools/vorbask/file_scanner.h"

namespace vorbask::tool {
namespace {

namespace fs = std::filesystem;
using vorbask::testing::TempDir;

// The bytes planted at the end of each large file; with the file left alone, the scan must report
// Test.Marker for them.
const std::string kMarker = "VORBASK-TEST-MARKER";

// A sparse file of `size` bytes that ends with `tail`.
void WriteEndingWith(const fs::path& path, uint64_t size, const std::string& tail) {
  // Seeking past the end before writing leaves a zero-filled gap, so only the tail is written. The
  // size must be at least the tail's length: size 4096 with the 19-byte marker seeks to 4077 and
  // ends at 4096.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.seekp(static_cast<std::streamoff>(size - tail.size()));
  out << tail;
}

// Folds a result into one string so two scans can be compared with one check: status as a number,
// reason in brackets, size or "-" when absent, then each detection's name in order.
std::string Describe(const FileResult& result) {
  std::string text = std::to_string(static_cast<int>(result.status)) + " [" + result.reason +
                     "] size " + (result.size ? std::to_string(*result.size) : "-");
  for (const Detection& detection : result.detections) text += " " + detection.name;
  return text;
}

// Rounds up to whole pieces, so a final partial piece counts too. Polls every millisecond and
// gives up with false after 60 seconds.
bool AllTouched(const EarlyMapping& early) {
  const size_t pieces = (early.bytes().size() + PageWarmer::kPiece - 1) / PageWarmer::kPiece;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (early.piecesTouched() < pieces) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(EarlyMapping, TheScanSeesTheFileAsItIsAtItsTurn) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "32-bit builds map no file early";
  const TempDir dir;
  const fs::path library = dir.path() / "lib.vlb";
  vorbask::testing::WriteTestLibrary(library);
  std::optional<ModuleHandle> handle = ModuleHandle::Create(platform::PathToUtf8(library));
  ASSERT_TRUE(handle);
  // Five pages and one byte more than kReadAtMost, so the last page is only partly filled.
  const uint64_t size = kReadAtMost + 5 * PageWarmer::kPage + 1;

  struct Case {
    std::string change;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"none", [](const fs::path&) {}},
      {"removed", [](const fs::path& file) { fs::remove(file); }},
      {"replaced by another of the same size",
       [&](const fs::path& file) {
         WriteEndingWith(file.string() + ".new", size, "clean");
         fs::rename(file.string() + ".new", file);
       }},
      {"made a directory",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       }},
      {"shrunk below the mapping bound", [](const fs::path& file) { fs::resize_file(file, 100); }},
      {"grown", [&](const fs::path& file) { fs::resize_file(file, size + 4096); }},
      {"made unreadable (still readable with the privilege to read anything)",
       [](const fs::path& file) { fs::permissions(file, fs::perms::none); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const fs::path file = dir.path() / "large.bin";
    WriteEndingWith(file, size, kMarker);
    // Two helpers; the Take below expects both to come back.
    std::unique_ptr<EarlyMapping> early = EarlyMapping::Start(file, kReadAtMost, kMaxScanLength, 2);
    ASSERT_NE(early, nullptr);
    // Starts with no spare cores, so whatever Take finds was returned by the early mapping's
    // helpers.
    SpareCores spare(0);
    early->ReturnHelpersTo(&spare);
    ASSERT_TRUE(AllTouched(*early));  // a shrink must not meet a helper mid-piece
    // A platform that refuses the change still runs the comparison, against the file as it stayed.
    try {
      c.make(file);
    } catch (const fs::filesystem_error& refused) {
      // Windows refuses to remove, replace or shorten a mapped file.
      std::printf("%s: refused here (%s)\n", c.change.c_str(), refused.what());
    }

    SourceItem item;
    item.kind = SourceItem::Kind::kFile;
    item.path = "large.bin";
    item.file = file;
    ScanContext context{*handle, {}};
    Unmapper unmapper;
    context.unmapper = &unmapper;
    const FileResult withEarly = ScanItem(item, &context, early.get());
    // Called right after the scan, so the helpers must already be stopped and their cores
    // returned.
    EXPECT_EQ(spare.Take(8), 2);  // stopped and given back before the result
    // The scan without early mapping is the reference for every case.
    const FileResult fresh = ScanItem(item, &context);
    EXPECT_EQ(Describe(withEarly), Describe(fresh));
    // Only the unchanged file has a known result: status 1, no reason, the full size and the
    // marker's detection.
    if (c.change == "none") {
      EXPECT_EQ(Describe(withEarly), "1 [] size " + std::to_string(size) + " Test.Marker");
    }

    // Restores access and removes without throwing, so the next case can write the file again.
    std::error_code ignored;
    fs::permissions(file, fs::perms::owner_all, ignored);
    fs::remove_all(file, ignored);
  }
}

TEST(EarlyMapping, OnlyLargeRegularFilesAreMapped) {
  const TempDir dir;
  WriteEndingWith(dir.path() / "small.bin", 4096, kMarker);
  WriteEndingWith(dir.path() / "large.bin", 3 * 4096, kMarker);
  // The file is 4096 bytes against a bound of 4096, so it is not mapped.
  EXPECT_EQ(EarlyMapping::Start(dir.path() / "small.bin", 4096, kMaxScanLength, 1), nullptr);
  EXPECT_EQ(EarlyMapping::Start(dir.path() / "large.bin", 4096, 2 * 4096, 1),
            nullptr);  // too large
  // A request for zero helpers maps nothing.
  EXPECT_EQ(EarlyMapping::Start(dir.path() / "large.bin", 4096, kMaxScanLength, 0), nullptr);
  EXPECT_EQ(EarlyMapping::Start(dir.path(), 0, kMaxScanLength, 1), nullptr);
  EXPECT_EQ(EarlyMapping::Start(dir.path() / "missing", 0, kMaxScanLength, 1), nullptr);
  // Only 64-bit builds map early, so the same file and arguments give a mapping only there.
  const bool wide = sizeof(void*) >= 8;
  EXPECT_EQ(EarlyMapping::Start(dir.path() / "large.bin", 4096, kMaxScanLength, 1) != nullptr,
            wide);
}

}  // namespace
}  // namespace vorbask::tool
