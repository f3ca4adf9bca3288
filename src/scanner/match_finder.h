// What made the module report each detection of a file (--show-matches):
// the signatures that the detected rule refers to, directly or through other
// rules, which the file holds, with where each first occurs, how often, and
// in which form.
//
// A pass tells only which rules fired, so the file's bytes are scanned
// again, by a pass that watches its search, on the tables that every thread
// shares: it gives the rules reported, in the order they are reported, and
// its search's hits give the offsets and forms. Only files with detections
// pay for this.
#ifndef VORBASK_SCANNER_MATCH_FINDER_H_
#define VORBASK_SCANNER_MATCH_FINDER_H_

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "library/signature_library.h"
#include "rules/scan_engine.h"
#include "scanner/occurrences.h"
#include "scanner/record_names.h"
#include "scanner/scan_library.h"
#include "scanner/scan_result.h"

namespace vorbask::tool {

// One per thread: the engine's per-buffer state is its own.
class MatchFinder {
 public:
  // library (loaded with the names of its records) must outlive the
  // finder; it is only read.
  explicit MatchFinder(const ScanLibrary* library)
      : library_(library->named.library.get()),
        names_(&library->named.names),
        tables_(library->tables) {}

  // Fills the matches of detections, which a pass reported for data.
  // False, with the detections left as they were, when the engine cannot be
  // made (out of memory) or reports other rules than that pass did.
  bool Describe(std::span<const uint8_t> data, std::vector<Detection>* detections);

  // The same over a stream fed in pieces: Begin (false when the engine
  // cannot be made), Feed the bytes that the pass was fed, then Finish.
  bool Begin();
  void Feed(std::span<const uint8_t> piece);
  bool Finish(std::vector<Detection>* detections);

 private:
  // The catalogue indexes of the signatures that rule `index` refers to,
  // through other rules too, in catalogue order.
  const std::vector<int32_t>& SignaturesOf(int32_t index);
  void CollectReferences(int32_t index, std::vector<bool>* rulesSeen,
                         std::vector<bool>* signatures);

  const SignatureLibrary* library_;
  const CatalogueNames* names_;
  const ScanTablesPtr tables_;
  ScanEnginePtr engine_;                                  // made at the first use
  std::vector<SignatureOccurrences> found_;               // of the pass being fed
  std::map<int32_t, std::vector<int32_t>> signaturesOf_;  // by rule index
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_MATCH_FINDER_H_
