// Many handles created, used and deleted at once on 16 threads, through every
// export, the default library's path included. Each thread checks its
// results against those of one handle used alone; the tsan build runs this
// under ThreadSanitizer, which reports any race between the handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collected_detections.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"
#include "vorbask.h"

#if defined(_WIN32)
#include <windows.h>  // VorbaskSystemTime is its SYSTEMTIME
#endif

namespace vorbask {
namespace {

constexpr int kThreads = 16;
constexpr int kHandlesPerThread = 6;

using testing::CollectA;
using testing::CollectW;
using testing::Detections;
using testing::User;

const VorbaskWideChar* Wide(const std::u16string& text) {
  return reinterpret_cast<const VorbaskWideChar*>(text.c_str());
}

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// What one handle gives for the sample files, through each scanning export.
struct Results {
  bool created = false;
  bool dated = false;
  VorbaskSystemTime date{};
  std::vector<Detections> memoryA, memoryW, fileA, fileW;

  bool operator==(const Results& other) const {
    return created == other.created && dated == other.dated &&
           std::memcmp(&date, &other.date, sizeof date) == 0 && memoryA == other.memoryA &&
           memoryW == other.memoryW && fileA == other.fileA && fileW == other.fileW;
  }
};

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = testing::TestBinaryDirectory() / "sample-files";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      paths_.push_back(entry.path().string());
    }
    std::sort(paths_.begin(), paths_.end());
    for (const std::string& path : paths_) {
      std::ifstream in(path, std::ios::binary);
      contents_.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    library_ = (testing::TestBinaryDirectory() / VORBASK_DEFAULT_LIBRARY).string();
  }

  // Creates a handle in one of the four ways (explicit or default path, ANSI
  // or UTF-16), uses it through every export and deletes it.
  Results UseOneHandle(int way) const {
    Results results;
    VorbaskHandle* handle = nullptr;
    switch (way % 4) {
      case 0:
        handle = VorbaskNewA(library_.c_str());
        break;
      case 1:
        handle = VorbaskNewW(Wide(Widen(library_)));
        break;
      case 2:
        handle = VorbaskNewA(nullptr);
        break;
      default:
        handle = VorbaskNewW(nullptr);
        break;
    }
    results.created = handle != nullptr;
    if (handle == nullptr) return results;
    results.dated = VorbaskGetLibDate(handle, &results.date) == 1;
    for (size_t i = 0; i < paths_.size(); ++i) {
      const std::string& data = contents_[i];
      const auto length = static_cast<int32_t>(data.size());
      Detections a, w, fa, fw;
      if (VorbaskMemoryA(handle, data.data(), length, CollectA, User(a)) !=
              static_cast<int32_t>(a.size()) ||
          VorbaskMemoryW(handle, data.data(), length, CollectW, User(w)) !=
              static_cast<int32_t>(w.size()) ||
          VorbaskFileA(handle, paths_[i].c_str(), CollectA, User(fa)) !=
              static_cast<int32_t>(fa.size()) ||
          VorbaskFileW(handle, Wide(Widen(paths_[i])), CollectW, User(fw)) !=
              static_cast<int32_t>(fw.size())) {
        a.emplace_back(-1, "count differs from the callbacks");
      }
      results.memoryA.push_back(std::move(a));
      results.memoryW.push_back(std::move(w));
      results.fileA.push_back(std::move(fa));
      results.fileW.push_back(std::move(fw));
    }
    VorbaskDelete(handle);
    return results;
  }

  std::vector<std::string> paths_;
  std::vector<std::string> contents_;
  std::string library_;
};

TEST_F(Threads, ManyHandlesThroughEveryExportAtOnce) {
  const Results expected = UseOneHandle(0);
  ASSERT_TRUE(expected.created && expected.dated);
  size_t detections = 0;
  for (const Detections& d : expected.memoryA) detections += d.size();
  ASSERT_GE(detections, 3u) << "the sample files should show the default library at work";
  for (int way = 1; way < 4; ++way) ASSERT_EQ(UseOneHandle(way), expected) << "way " << way;

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kHandlesPerThread; ++round) {
        if (!(UseOneHandle(t + round) == expected)) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vorbask
