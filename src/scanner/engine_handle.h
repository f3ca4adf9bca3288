// One scanning thread's engine: its own per-pass state over the tables that
// every thread shares (scan_library.h). Its detections are those the module
// reports for the same bytes, in the same order, with the names the module's
// UTF-16 exports give, as UTF-8.
#ifndef VORBASK_SCANNER_ENGINE_HANDLE_H_
#define VORBASK_SCANNER_ENGINE_HANDLE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rules/scan_engine.h"
#include "scanner/scan_library.h"
#include "scanner/scan_result.h"

namespace vorbask::tool {

// The largest block one pass takes (the engine counts positions in signed
// 32 bits).
inline constexpr uint64_t kMaxScanLength = 0x7FFFFFFF;

class EngineHandle {
 public:
  // An engine over library's tables; nullopt when memory runs out.
  static std::optional<EngineHandle> Create(ScanLibraryPtr library);

  // Scans 1 to kMaxScanLength bytes where they lie and stores the detections
  // in catalogue order. False when the pass or the list failed (out of
  // memory).
  bool Scan(std::span<const uint8_t> data, std::vector<Detection>* detections);

  const ScanLibrary& library() const { return *library_; }
  const ScanLibraryPtr& sharedLibrary() const { return library_; }

 private:
  EngineHandle(ScanLibraryPtr library, ScanEnginePtr engine)
      : library_(std::move(library)), engine_(std::move(engine)) {}

  ScanLibraryPtr library_;
  ScanEnginePtr engine_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_ENGINE_HANDLE_H_
