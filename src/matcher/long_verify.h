// The second step of the long pass: the candidate windows of one block are
// checked against the long patterns, and the hits reported in order.
#ifndef VORBASK_MATCHER_LONG_VERIFY_H_
#define VORBASK_MATCHER_LONG_VERIFY_H_

#include <cstdint>

#include "matcher/candidate_scan.h"
#include "matcher/hit_reporter.h"
#include "matcher/pattern_index.h"

namespace vorbask {

// A candidate on its way through the steps of the verification.
struct PendingWindow {
  uint64_t head;  // its first eight bytes, folded (zero past the buffer's end)
  int32_t start;  // window start s
  int32_t a;      // the key, then its rank, then the first node of its run
  int32_t b;      // the end of that run
};

// Verifies the candidates in runs (window ends) for a search of buffer[0 ..
// n - 1], using pending (room for as many candidates as runs holds).
void VerifyCandidates(const PatternIndex& index, const uint8_t* buffer, int32_t n,
                      const CandidateRuns& runs, PendingWindow* pending, HitReporter& reporter);

}  // namespace vorbask

#endif  // VORBASK_MATCHER_LONG_VERIFY_H_
