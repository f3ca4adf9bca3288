// Scans one file or block of bytes with one module handle and says what
// happened, never calling a file clean unless the module scanned all of it.
//
// A regular file is mapped and handed to the memory export where it lies, so
// that a file of up to kMaxScanLength bytes is scanned whole without being
// read into a buffer. The module folds every buffer it scans into a working
// copy of the same size and cannot say when that copy could not be made (the
// scan then finds nothing); so the memory of the copies under way is limited
// by a ScanBudget, and before a large scan the tool checks that the memory
// can be had, reporting an error otherwise.
#ifndef VORBASK_TOOLS_FILE_SCANNER_H_
#define VORBASK_TOOLS_FILE_SCANNER_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tools/vorbask/module_handle.h"
#include "tools/vorbask/scan_result.h"
#include "tools/vorbask/scan_sources.h"

namespace vorbask::tool {

// Bytes of working copies allowed under way at once across all threads: a
// scan starts when its bytes fit beside those under way, or when nothing
// else is under way (so a file larger than the budget is scanned alone).
class ScanBudget {
 public:
  ScanBudget(uint64_t limit, std::function<bool()> stopRequested)
      : limit_(limit), stopRequested_(std::move(stopRequested)) {}
  // Waits until the bytes fit; false (nothing taken) when a stop is
  // requested meanwhile.
  bool Acquire(uint64_t bytes);
  void Release(uint64_t bytes);

 private:
  const uint64_t limit_;
  const std::function<bool()> stopRequested_;
  std::mutex mutex_;
  std::condition_variable released_;
  uint64_t inUse_ = 0;
};

// 1 GiB in a 64-bit build, 256 MiB in a 32-bit one (whose address space
// holds each file's mapping as well as its copy).
uint64_t DefaultScanBudget();

// Below this size the memory check before a scan is not worth its time.
inline constexpr uint64_t kMemoryCheckSize = uint64_t{64} << 20;

std::string TooLargeReason();

// The result of scanning item (a kFile or kData item) with handle; nullopt
// when a stop was requested before the scan could start.
std::optional<FileResult> ScanItem(const SourceItem& item, const ModuleHandle& handle,
                                   ScanBudget* budget);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_FILE_SCANNER_H_
