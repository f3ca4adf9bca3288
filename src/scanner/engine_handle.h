// One scanning thread's engine: its own per-pass state over the tables that
// every thread shares (scan_library.h). Its detections are those the module
// reports for the same bytes, in the same order, with the names the module's
// UTF-16 exports give, as UTF-8.
//
// A pass takes any number of bytes: they are fed to the engine's stream pass
// in pieces of at most kFeedPiece bytes (the search carries what straddles a
// piece's end, and positions count in 64 bits), so that a block of any size
// is searched whole, and a stream can be fed as it is read.
#ifndef VORBASK_SCANNER_ENGINE_HANDLE_H_
#define VORBASK_SCANNER_ENGINE_HANDLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rules/scan_engine.h"
#include "scanner/scan_library.h"
#include "scanner/scan_result.h"

namespace vorbask::tool {

// The most bytes held whole in one block: the largest --max-member-size, and
// the most read whole from a stream (archive members beyond what a walk
// holds are searched in pieces instead: archive_limits.h).
inline constexpr uint64_t kMaxMemberLength = 0x7FFFFFFF;

// The most bytes handed to the engine in one feed.
inline constexpr size_t kFeedPiece = size_t{256} << 20;

class EngineHandle {
 public:
  // An engine over library's tables; nullopt when memory runs out.
  static std::optional<EngineHandle> Create(ScanLibraryPtr library);

  // Scans data (at least one byte) where it lies and stores the detections
  // in catalogue order. False when the pass or the list failed (out of
  // memory).
  bool Scan(std::span<const uint8_t> data, std::vector<Detection>* detections);

  // The same pass in steps: Begin, Feed the next bytes any number of times,
  // Finish stores the detections as Scan does. False when the pass failed.
  void Begin();
  bool Feed(std::span<const uint8_t> piece);
  bool Finish(std::vector<Detection>* detections);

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
