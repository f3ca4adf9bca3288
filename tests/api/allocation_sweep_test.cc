// Every allocation of the module fails in its turn, through the exports.
//
// One run creates a handle on the default library (the sample rules: UTF-16
// forms, rules that refer to rules) through each creation export, scans the
// sample files, joined into one buffer with several detections, through the
// four scanning exports, and deletes both handles. The run is repeated with
// the first, second, third... allocation failing, until a run in which none
// failed; once with that allocation alone failing, once with it and every
// later one failing. Each run must end every call in a clean failure (a null
// handle, or a count of 0 with no callback) or in the full result: a handle
// never scans with a signature missing. The asan build checks that nothing
// leaks.
//
// The callbacks and the recording of outcomes allocate nothing, as memory may
// be running out while they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"
#include "vorbask.h"

namespace vorbask {
namespace {

using testing::AllocationFailure;

struct Delivery {
  int32_t level = 0;
  std::array<char, 64> name{};  // cut, NUL-terminated; enough to tell rules apart

  bool operator==(const Delivery&) const = default;
};

// What one scanning call returned and delivered.
struct ScanOutcome {
  int32_t count = 0;
  int32_t delivered = 0;
  std::array<Delivery, 16> deliveries{};

  bool operator==(const ScanOutcome&) const = default;
};

ScanOutcome* Recording(uintptr_t user) { return reinterpret_cast<ScanOutcome*>(user); }

Delivery* NextDelivery(uintptr_t user, int32_t level) {
  ScanOutcome* const outcome = Recording(user);
  const int32_t at = outcome->delivered++;
  if (at >= static_cast<int32_t>(outcome->deliveries.size())) return nullptr;
  Delivery* const delivery = &outcome->deliveries[static_cast<size_t>(at)];
  delivery->level = level;
  return delivery;
}

void VORBASK_CALL RecordA(int32_t level, const char* name, uintptr_t user) {
  Delivery* const delivery = NextDelivery(user, level);
  if (delivery == nullptr || name == nullptr) return;
  std::strncpy(delivery->name.data(), name, delivery->name.size() - 1);
}

void VORBASK_CALL RecordW(int32_t level, const VorbaskWideChar* name, uintptr_t user) {
  Delivery* const delivery = NextDelivery(user, level);
  if (delivery == nullptr) return;
  // The sample rule names are ASCII.
  for (size_t i = 0; name[i] != 0 && i + 1 < delivery->name.size(); ++i) {
    delivery->name[i] = name[i] < 128 ? static_cast<char>(name[i]) : '?';
  }
}

// The outcome of one run: which handles were created and what their scans
// gave.
struct RunOutcome {
  bool createdA = false;
  bool createdW = false;
  ScanOutcome memoryA, fileA, memoryW, fileW;
};

class AllocationSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_ = JoinedSampleFiles();
    file_ = dir_.Write("samples.bin", buffer_);
    fileW_ = std::u16string(file_.begin(), file_.end());
    const std::string library = (testing::TestBinaryDirectory() / VORBASK_DEFAULT_LIBRARY).string();
    libraryW_ = std::u16string(library.begin(), library.end());
    expected_ = Run();
    ASSERT_TRUE(expected_.createdA && expected_.createdW);
    ASSERT_GE(expected_.memoryA.count, 3) << "the sample files should give several detections";
    ASSERT_EQ(expected_.memoryA.delivered, expected_.memoryA.count);
    for (const ScanOutcome* scan : {&expected_.fileA, &expected_.memoryW, &expected_.fileW}) {
      ASSERT_EQ(*scan, expected_.memoryA);
    }
  }

  static std::vector<uint8_t> JoinedSampleFiles() {
    std::vector<std::filesystem::path> files;
    const auto folder = testing::TestBinaryDirectory() / "sample-files";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> joined;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      joined.insert(joined.end(), std::istreambuf_iterator<char>(in),
                    std::istreambuf_iterator<char>());
      joined.push_back('\n');
    }
    return joined;
  }

  // Everything a run does, with whatever memory there is.
  RunOutcome Run() const {
    RunOutcome outcome;
    VorbaskHandle* const a = VorbaskNewA(nullptr);  // the default library
    VorbaskHandle* const w = VorbaskNewW(Wide(libraryW_));
    outcome.createdA = a != nullptr;
    outcome.createdW = w != nullptr;
    const auto length = static_cast<int32_t>(buffer_.size());
    if (a != nullptr) {
      outcome.memoryA.count =
          VorbaskMemoryA(a, buffer_.data(), length, RecordA, User(outcome.memoryA));
      outcome.fileA.count = VorbaskFileA(a, file_.c_str(), RecordA, User(outcome.fileA));
    }
    if (w != nullptr) {
      outcome.memoryW.count =
          VorbaskMemoryW(w, buffer_.data(), length, RecordW, User(outcome.memoryW));
      outcome.fileW.count = VorbaskFileW(w, Wide(fileW_), RecordW, User(outcome.fileW));
    }
    VorbaskDelete(a);
    VorbaskDelete(w);
    return outcome;
  }

  static const VorbaskWideChar* Wide(const std::u16string& text) {
    return reinterpret_cast<const VorbaskWideChar*>(text.c_str());
  }
  static uintptr_t User(ScanOutcome& outcome) { return reinterpret_cast<uintptr_t>(&outcome); }

  // Tallies of how the calls of the sweep ended.
  struct Tally {
    long failedCreations = 0;
    long failedScans = 0;
    long fullScans = 0;
  };

  // A scan either failed cleanly or gave the full result.
  void CheckScan(long n, const char* what, const ScanOutcome& scan, Tally* tally) const {
    if (scan.count == 0) {
      EXPECT_EQ(scan.delivered, 0) << what << ", allocation " << n << " failing";
      ++tally->failedScans;
      return;
    }
    EXPECT_EQ(scan, expected_.memoryA) << what << ", allocation " << n << " failing";
    ++tally->fullScans;
  }

  void Sweep(AllocationFailure mode, const char* label) {
    Tally tally;
    const long allocations = testing::SweepAllocationFailures(
        mode, [&] { return Run(); },
        [&](long n, const RunOutcome& outcome) {
          tally.failedCreations += !outcome.createdA + !outcome.createdW;
          if (outcome.createdA) {
            CheckScan(n, "VorbaskMemoryA", outcome.memoryA, &tally);
            CheckScan(n, "VorbaskFileA", outcome.fileA, &tally);
          }
          if (outcome.createdW) {
            CheckScan(n, "VorbaskMemoryW", outcome.memoryW, &tally);
            CheckScan(n, "VorbaskFileW", outcome.fileW, &tally);
          }
        });
    std::printf("%s: %ld allocations; %ld creations failed, %ld scans failed, %ld scans full\n",
                label, allocations, tally.failedCreations, tally.failedScans, tally.fullScans);
    // Two handles and eight scans of the sample library take dozens of
    // allocations (the library's strings and the matcher's patterns each in
    // a few blocks); far fewer means the interposed allocator is bypassed.
    EXPECT_GT(allocations, 50) << "the module's allocations do not reach this allocator";
  }

  testing::TempDir dir_;
  std::vector<uint8_t> buffer_;
  std::string file_;
  std::u16string fileW_;
  std::u16string libraryW_;
  RunOutcome expected_;
};

TEST_F(AllocationSweep, EachAllocationFailingAlone) { Sweep(AllocationFailure::kOnce, "once"); }

TEST_F(AllocationSweep, EachAllocationFailingWithAllLaterOnes) {
  Sweep(AllocationFailure::kPersistent, "persistent");
}

}  // namespace
}  // namespace vorbask
