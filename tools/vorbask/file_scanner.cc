#include "tools/vorbask/file_scanner.h"

#include <cassert>
#include <chrono>

#include "platform/mapped_file.h"
#include "platform/memory_probe.h"

namespace vorbask::tool {
namespace {

// Holds bytes of the budget for the life of one scan.
class BudgetLease {
 public:
  BudgetLease(ScanBudget* budget, uint64_t bytes)
      : budget_(budget), bytes_(bytes), acquired_(budget_->Acquire(bytes_)) {}
  ~BudgetLease() {
    if (acquired_) budget_->Release(bytes_);
  }
  BudgetLease(const BudgetLease&) = delete;
  BudgetLease& operator=(const BudgetLease&) = delete;
  bool acquired() const { return acquired_; }

 private:
  ScanBudget* budget_;
  uint64_t bytes_;
  bool acquired_;
};

FileResult ScanBytes(const std::string& path, std::span<const uint8_t> bytes,
                     const ModuleHandle& handle) {
  if (bytes.size() >= kMemoryCheckSize && !platform::CanAllocate(bytes.size())) {
    return Failed(path, "not enough memory to scan a file of this size", bytes.size());
  }
  FileResult result{path, bytes.size(), FileStatus::kClean, {}, {}};
  if (!handle.Scan(bytes, &result.detections)) {
    return Failed(path, "out of memory while collecting the detections", bytes.size());
  }
  if (!result.detections.empty()) result.status = FileStatus::kDetected;
  return result;
}

// Empty and oversized inputs are not scanned; nullopt for the others.
std::optional<FileResult> SizeVerdict(const std::string& path, uint64_t size) {
  if (size == 0) return Skipped(path, "empty file", 0);
  if (size > kMaxScanLength) return Skipped(path, TooLargeReason(), size);
  return std::nullopt;
}

std::optional<FileResult> ScanFile(const SourceItem& item, const ModuleHandle& handle,
                                   ScanBudget* budget) {
  platform::MappedFile file;
  std::string error;
  if (!file.Open(item.file, &error)) return Failed(item.path, error);
  if (file.kind() == platform::FileKind::kDirectory) return Failed(item.path, "is a directory");
  if (file.kind() != platform::FileKind::kRegular) return Skipped(item.path, "not a regular file");
  if (auto verdict = SizeVerdict(item.path, file.size())) return *verdict;
  const BudgetLease lease(budget, file.size());
  if (!lease.acquired()) return std::nullopt;
  if (!file.Map(&error)) return Failed(item.path, "cannot map the file: " + error, file.size());
  return ScanBytes(item.path, file.bytes(), handle);
}

}  // namespace

bool ScanBudget::Acquire(uint64_t bytes) {
  std::unique_lock lock(mutex_);
  while (inUse_ != 0 && inUse_ + bytes > limit_) {
    if (stopRequested_()) return false;
    released_.wait_for(lock, std::chrono::milliseconds(100));
  }
  inUse_ += bytes;
  return true;
}

void ScanBudget::Release(uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    assert(inUse_ >= bytes);
    inUse_ -= bytes;
  }
  released_.notify_all();
}

uint64_t DefaultScanBudget() {
  return sizeof(void*) >= 8 ? uint64_t{1} << 30 : uint64_t{256} << 20;
}

std::string TooLargeReason() {
  return "larger than " + std::to_string(kMaxScanLength) +
         " bytes, the largest file that can be scanned";
}

std::optional<FileResult> ScanItem(const SourceItem& item, const ModuleHandle& handle,
                                   ScanBudget* budget) {
  if (item.kind == SourceItem::Kind::kFile) return ScanFile(item, handle, budget);
  assert(item.kind == SourceItem::Kind::kData);
  if (auto verdict = SizeVerdict(item.path, item.data.size())) return *verdict;
  const BudgetLease lease(budget, item.data.size());
  if (!lease.acquired()) return std::nullopt;
  return ScanBytes(item.path, item.data, handle);
}

}  // namespace vorbask::tool
