/*
 * Scans a request body as it arrives. The constructor starts the engine pass, and the match finder
 * when matches are asked for. Feed passes each piece on and copies it aside while the total still
 * fits in holdAtMost. Finish closes the pass and, when archives are to be looked inside and the
 * copy is whole, scans their members from that copy.
 */
#include "tools/vorbask/serve_body_scan.h"

#include <new>

#include "scanner/archive_scan.h"
#include "scanner/file_scanner.h"

namespace vorbask::tool {

BodyScan::BodyScan(EngineHandle engine, const ScanRequestOptions& options, uint64_t holdAtMost)
    : engine_(std::move(engine)), options_(options), holdAtMost_(holdAtMost) {
  engine_.Begin();
  if (options_.showMatches) {
    matches_.emplace(&engine_.library());
    matchesReady_ = matches_->Begin();
  }
  // A copy is kept only when archives will be opened; otherwise held_ stays empty.
  heldWhole_ = LooksInsideArchives(options_.archives);
}

bool BodyScan::Feed(std::span<const uint8_t> piece) {
  // An empty piece changes nothing and only reports whether the pass has failed so far.
  if (piece.empty()) return !failed_;
  // Counted even after a failure, so the record's size is the length of the whole body.
  fed_ += piece.size();
  if (failed_) return false;
  if (!engine_.Feed(piece)) {
    failed_ = true;
    return false;
  }
  if (matchesReady_) matches_->Feed(piece);
  if (heldWhole_) {
    // Once the total passes holdAtMost, the copy is dropped for good and the swap frees its
    // memory. With a limit of 100, pieces of 60 and 50 leave nothing held.
    if (fed_ > holdAtMost_) {
      heldWhole_ = false;
      std::vector<uint8_t>().swap(held_);
    } else {
      try {
        held_.insert(held_.end(), piece.begin(), piece.end());
      } catch (const std::bad_alloc&) {
        heldWhole_ = false;
        std::vector<uint8_t>().swap(held_);
      }
    }
  }
  return true;
}

FileResult BodyScan::FinishPass() {
  const std::string& name = options_.name;
  FileResult result{name, fed_, FileStatus::kClean, {}, {}, std::nullopt, {}};
  // A failure seen earlier by Feed also turns the record into an error, even when Finish itself
  // succeeds.
  if (!engine_.Finish(&result.detections) || failed_) {
    return Failed(name, "out of memory while scanning", fed_);
  }
  if (result.detections.empty()) return result;
  result.status = FileStatus::kDetected;
  if (options_.showMatches && (!matchesReady_ || !matches_->Finish(&result.detections))) {
    return Failed(name, "the signatures that matched could not be found again", fed_);
  }
  return result;
}

FileResult BodyScan::Finish() {
  // An empty body is recorded as skipped, with size 0, instead of being scanned.
  if (fed_ == 0) {
    engine_.Begin();  // leaves the engine as a new pass would
    return Skipped(options_.name, kEmptyReason, 0);
  }
  FileResult result = FinishPass();
  if (result.status == FileStatus::kError || !LooksInsideArchives(options_.archives)) {
    return result;
  }
  if (heldWhole_) {
    ScanMembers(held_, engine_, options_.archives, matchesReady_ ? &*matches_ : nullptr, &result);
  } else {
    result.archive = ArchiveOutcome{
        "", FileStatus::kSkipped, "archives not looked inside: too large to hold in memory whole"};
  }
  return result;
}

}  // namespace vorbask::tool
