// Scanning through the exported interface: the C host checks, files and their
// size limits, repeated scans, several handles on several threads, and the
// file being closed before any callback runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collected_detections.h"
#include "detection_library.h"
#include "support/library_files.h"
#include "support/temp_dir.h"
#include "vorbask.h"

// Each of these C-side checks returns 0 when every one of its checks passes, which is what FromC
// expects.
extern "C" int CScanTypicalRequest(const char* libraryPath);
extern "C" int CScanLevelsInBothForms(const char* libraryPath);
extern "C" int CScanRefusedArguments(const char* libraryPath, const char* existingFile);

namespace vorbask {
namespace {

// A file of exactly this many bytes is still scanned, while one byte more yields a count of 0 (see
// FileSizeLimits).
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

using testing::CollectA;
using testing::CollectW;
using testing::Detections;
using testing::User;

// Each test gets its own temporary folder holding a fresh copy of the detection library and a
// handle created from it, and TearDown deletes that handle.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    libraryPath_ = dir_.Write("detect.vlb", testing::DetectionLibraryFile());
    handle_ = VorbaskNewA(libraryPath_.c_str());
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override { VorbaskDelete(handle_); }

  std::string WriteText(const std::string& name, const std::string& text) {
    return dir_.Write(name, Bytes(text.begin(), text.end()));
  }
  int32_t ScanFileA(const std::string& path, Detections& detections) {
    return VorbaskFileA(handle_, path.c_str(), CollectA, User(detections));
  }
  // The UTF-16 copy of the path is held in wide, so it stays alive until VorbaskFileW returns.
  int32_t ScanFileW(const std::string& path, Detections& detections) {
    const std::u16string wide = std::filesystem::path(path).u16string();
    return VorbaskFileW(handle_, reinterpret_cast<const VorbaskWideChar*>(wide.c_str()), CollectW,
                        User(detections));
  }

  testing::TempDir dir_;
  std::string libraryPath_;
  VorbaskHandle* handle_ = nullptr;
};

TEST_F(Scan, FromC) {
  EXPECT_EQ(CScanTypicalRequest(libraryPath_.c_str()), 0);
  EXPECT_EQ(CScanLevelsInBothForms(libraryPath_.c_str()), 0);
  EXPECT_EQ(CScanRefusedArguments(libraryPath_.c_str(), WriteText("a.txt", "alpha").c_str()), 0);
}

// The A and W forms must give the same seven detections, in the same order, with a count equal to
// the number of callbacks.
TEST_F(Scan, FilesThroughBothPathForms) {
  const std::string path = WriteText("sample.txt", "levels and alpha");
  const Detections expected = {{1, "X"},
                               {1, "Y"},
                               {2, "exactly 0.501"},
                               {1, "exactly 0.999"},
                               {1, "three and a half"},
                               {1, ""},
                               {1, "refers hidden"}};
  Detections a;
  EXPECT_EQ(ScanFileA(path, a), 7);
  EXPECT_EQ(a, expected);
  Detections w;
  EXPECT_EQ(ScanFileW(path, w), 7);
  EXPECT_EQ(w, expected);
}

TEST_F(Scan, FileSizeLimits) {
  Bytes largest(kMaxFileSize, '.');
  const std::string tail = "alpha";
  // Writing "alpha" into the last five bytes means its two detections appear only if the scan
  // reaches the final byte of the 16 MiB file.
  std::copy(tail.begin(), tail.end(), largest.end() - static_cast<std::ptrdiff_t>(tail.size()));
  Bytes tooLarge = largest;
  tooLarge.push_back('.');
  const struct {
    const char* what;
    std::string path;
    int32_t count;
  } cases[] = {
      {"16 MiB", dir_.Write("largest.bin", largest), 2},
      {"16 MiB and one byte", dir_.Write("too-large.bin", tooLarge), 0},
      {"empty", dir_.Write("empty.bin", Bytes{}), 0},
      {"missing", dir_.File("missing.bin"), 0},
      {"a folder", dir_.path().string(), 0},
  };
  for (const auto& c : cases) {
    Detections a;
    EXPECT_EQ(ScanFileA(c.path, a), c.count) << c.what;
    // The number of callbacks collected must match the returned count, including 0 for every
    // refused case.
    EXPECT_EQ(a.size(), static_cast<size_t>(c.count)) << c.what;
    Detections w;
    EXPECT_EQ(ScanFileW(c.path, w), c.count) << c.what;
  }
}

// The rule built here fires on any data that is scanned, so whole.txt returning 1 shows it fires,
// and 0 on the short file means that file was not scanned at all.
TEST(ScanFile, FileYieldingFewerBytesThanMeasuredIsNotScanned) {
  // Linux attribute files measure one page and yield a few bytes.
  const char* shortFile = "/sys/devices/system/cpu/online";
  if (!std::filesystem::exists(shortFile)) GTEST_SKIP() << "no file that reads short";
  testing::TempDir dir;
  ContainerSource source;
  source.rules = {testing::Rule(1, "always", testing::IntNode(1))};
  const std::string library = dir.Write("always.vlb", PackLibrary(BuildContainer(source)));
  VorbaskHandle* handle = VorbaskNewA(library.c_str());
  ASSERT_NE(handle, nullptr);
  const std::string whole = dir.Write("whole.txt", Bytes{'0', '\n'});
  // A null callback with user 0 is accepted, and only the count is returned.
  EXPECT_EQ(VorbaskFileA(handle, whole.c_str(), nullptr, 0), 1);
  EXPECT_EQ(VorbaskFileA(handle, shortFile, nullptr, 0), 0);
  VorbaskDelete(handle);
}

TEST_F(Scan, SameBufferTwiceSameResult) {
  const std::string data = "bravo levels";
  Detections first;
  Detections second;
  const auto length = static_cast<int32_t>(data.size());
  EXPECT_EQ(VorbaskMemoryA(handle_, data.data(), length, CollectA, User(first)), 6);
  // A scan of other data in between leaves nothing behind.
  EXPECT_EQ(VorbaskMemoryA(handle_, "alpha", 5, nullptr, 0), 2);
  EXPECT_EQ(VorbaskMemoryA(handle_, data.data(), length, CollectA, User(second)), 6);
  EXPECT_EQ(first, second);
}

// The open file descriptors of this process (Linux), or -1 elsewhere. Under
// wine the path names the Linux process of the emulator, whose descriptors
// come and go on their own, so Windows builds do not count.
int OpenDescriptors() {
#ifdef _WIN32
  return -1;
#else
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc/self/fd", error);
  // A missing /proc/self/fd yields -1, the same value as on Windows, so the comparison in
  // FileIsClosedBeforeAnyCallback still holds.
  if (error) return -1;
  int count = 0;
  for (const auto& entry : entries) {
    (void)entry;
    ++count;
  }
  return count;
#endif
}

// Passed to the callback through the uintptr_t user value, so it must outlive the VorbaskFileA
// call.
struct ClosedFileCheck {
  std::string path;
  int descriptorsBefore;
  bool removed = false;
  int descriptorsInCallback = 0;
};

// The descriptor count and the removal are both taken inside the callback, while the scan call is
// still running.
void VORBASK_CALL RemoveScannedFile(int32_t, const char*, uintptr_t user) {
  auto* check = reinterpret_cast<ClosedFileCheck*>(user);
  check->descriptorsInCallback = OpenDescriptors();
  // Windows refuses to remove a file that is still open.
  std::error_code error;
  // remove reports failure through error instead of throwing, so a file still held open only
  // leaves removed false.
  check->removed = std::filesystem::remove(check->path, error);
}

TEST_F(Scan, FileIsClosedBeforeAnyCallback) {
  ClosedFileCheck check{WriteText("closed.txt", "bravo"), OpenDescriptors()};
  EXPECT_EQ(VorbaskFileA(handle_, check.path.c_str(), RemoveScannedFile,
                         reinterpret_cast<uintptr_t>(&check)),
            1);
  EXPECT_TRUE(check.removed);
  // Equal counts mean the scanned file's descriptor was already closed, because otherwise the
  // count in the callback would be one higher.
  EXPECT_EQ(check.descriptorsInCallback, check.descriptorsBefore);
}

// Eight threads each create and use their own handle at the same time, and the results are
// compared with the expected detections for each buffer.
TEST_F(Scan, HandlesScanOnSeveralThreadsAtOnce) {
  const std::pair<std::string, Detections> work[] = {
      {"alpha", {{1, "X"}, {1, "Y"}}},
      {"bravo", {{1, "Y"}}},
      {"levels",
       {{2, "exactly 0.501"},
        {1, "exactly 0.999"},
        {1, "three and a half"},
        {1, ""},
        {1, "refers hidden"}}},
      {"alpha bravo", {{1, "Y"}}},
  };
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      VorbaskHandle* handle = VorbaskNewA(libraryPath_.c_str());
      if (handle == nullptr) {
        // A handle that cannot be created counts as a mismatch, so the test fails instead of
        // passing silently.
        ++mismatches;
        return;
      }
      for (int round = 0; round < 50; ++round) {
        // Offsetting the index by t means the threads scan different buffers in the same round,
        // for example thread 1 scans "bravo" in round 0 while thread 0 scans "alpha".
        const auto& [data, expected] = work[(t + static_cast<size_t>(round)) % std::size(work)];
        Detections found;
        const int32_t count = VorbaskMemoryA(handle, data.data(), static_cast<int32_t>(data.size()),
                                             CollectA, User(found));
        // Both the count and the exact list of detections must match, so a missing or reordered
        // callback is counted too.
        if (count != static_cast<int32_t>(expected.size()) || found != expected) ++mismatches;
      }
      VorbaskDelete(handle);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vorbask
