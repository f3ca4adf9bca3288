// The first step of the long pass: which window starts of a stretch of the
// buffer may begin a long pattern (the windows whose SHIFT value is zero).
#ifndef VORBASK_MATCHER_CANDIDATE_SCAN_H_
#define VORBASK_MATCHER_CANDIDATE_SCAN_H_

#include <algorithm>
#include <cstdint>

namespace vorbask {

// Window starts handled per call, and the most runs a call writes.
inline constexpr int32_t kCandidateBlock = 8192;
inline constexpr int32_t kMaxCandidateRuns = 8;
// Values a call may write past its last candidate (each run writes one;
// the bucket scan writes candidates eight at a time).
inline constexpr int32_t kCandidateSlack = 8;
static_assert(kCandidateSlack >= kMaxCandidateRuns);

// Room for the candidates of one call on a buffer of `length` bytes.
constexpr int32_t CandidateRoom(int32_t length) {
  return std::min(kCandidateBlock, length) + kCandidateSlack;
}
// Room for the candidates of one call on any buffer.
inline constexpr int32_t kCandidateRoom = CandidateRoom(kCandidateBlock);

// The candidates of one call: runs of ascending positions, each run below
// the next. A position less `back` is the candidate's start (the window
// search writes down its windows' last bytes).
struct CandidateRuns {
  const int32_t* start[kMaxCandidateRuns];
  int32_t length[kMaxCandidateRuns];
  int32_t count = 0;
  int32_t back = 0;
};

// The candidates among the window starts [first, end) (at most
// kCandidateBlock of them) of a window of m bytes, written to out (room for
// CandidateRoom of the buffer's length). shift is the SHIFT table by block
// key of unfolded bytes.
void FindCandidates(const uint8_t* shift, const uint8_t* buffer, int32_t m, int32_t first,
                    int32_t end, int32_t* out, CandidateRuns* runs);

}  // namespace vorbask

#endif  // VORBASK_MATCHER_CANDIDATE_SCAN_H_
