// The scan of one request body, fed in the pieces that the connection
// delivers: each piece goes to the engine's stream pass as it arrives (and,
// for show_matches, to the match finder), so that the body is never needed
// whole to be searched. To look inside archives, the body is also kept in
// memory, but only up to `holdAtMost` bytes: a larger body is searched
// whole all the same, and its record says that it was not looked inside.
// Nothing is written to disk.
//
// The result is the record that `vorbask scan` gives for the same bytes as
// a block of memory (ScanBlock), under the name the request gave.
#ifndef VORBASK_TOOLS_SERVE_BODY_SCAN_H_
#define VORBASK_TOOLS_SERVE_BODY_SCAN_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scanner/engine_handle.h"
#include "scanner/match_finder.h"
#include "scanner/scan_result.h"
#include "tools/vorbask/serve_request.h"

namespace vorbask::tool {

class BodyScan {
 public:
  BodyScan(EngineHandle engine, const ScanRequestOptions& options, uint64_t holdAtMost);

  // False when the pass has failed (out of memory); the rest may still be
  // fed, and Finish says so.
  bool Feed(std::span<const uint8_t> piece);
  // The body's record; the engine is then free to be given back.
  FileResult Finish();

  uint64_t size() const { return fed_; }
  EngineHandle& engine() { return engine_; }

 private:
  FileResult FinishPass();

  EngineHandle engine_;
  const ScanRequestOptions options_;
  const uint64_t holdAtMost_;
  std::optional<MatchFinder> matches_;
  bool matchesReady_ = false;
  std::vector<uint8_t> held_;
  bool heldWhole_ = true;
  bool failed_ = false;
  uint64_t fed_ = 0;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_BODY_SCAN_H_
