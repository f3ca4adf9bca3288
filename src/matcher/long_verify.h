// The second step of the long pass: the candidate windows of one block are
// checked against the long patterns, and the hits reported in order.
#ifndef VORBASK_MATCHER_LONG_VERIFY_H_
#define VORBASK_MATCHER_LONG_VERIFY_H_

#include <cstdint>

#include "matcher/candidate_scan.h"
#include "matcher/hit_reporter.h"
#include "matcher/pattern_index.h"

namespace vorbask {

// A candidate on its way through the steps of the verification
// (long_verify.cc). Each step replaces what the one before found with what
// the next needs, in the same place.
struct PendingWindow {
  uint64_t head;  // its first eight bytes, folded (zero past the buffer's end)
  int32_t start;  // window start s
  union {
    uint32_t key;       // after step 1: the block key of its first three bytes
    int32_t rank;       // after step 2: the key's rank among the keys that begin a pattern
    int32_t firstNode;  // after step 3: the first node of the key's run
  };
  int32_t endNode;  // after step 3: the end of that run
};

// Verifies the candidates in runs (window ends) for a search of buffer[0 ..
// n - 1], using pending (room for kCandidateRoom windows, as many as runs
// may hold).
void VerifyCandidates(const PatternIndex& index, const uint8_t* buffer, int32_t n,
                      const CandidateRuns& runs, PendingWindow* pending, HitReporter& reporter);

}  // namespace vorbask

#endif  // VORBASK_MATCHER_LONG_VERIFY_H_
