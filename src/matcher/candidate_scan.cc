// Finding the windows whose SHIFT value is zero.
//
// A window jumps by its SHIFT value, so each lookup waits for the one before:
// one window alone spends its time waiting on memory. The stretch is
// therefore cut into equal parts, one window ("lane") per part, and the lanes
// take their steps in turn, so that their lookups overlap. A lane writes the
// end of every window it lands on to its part of the output and counts it
// only when the jump is zero, which keeps the loop free of branches on the
// table's contents.
//
// With a window of three bytes, jumps are at most three and mostly one or
// two; looking at every window, without jumps, then costs less than waiting
// for them, since no lookup depends on another.
#include "matcher/candidate_scan.h"

#include "base/assertion.h"
#include "matcher/block_key.h"
#include "matcher/byte_words.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

// Lanes per stretch: enough to overlap the lookups, few enough to stay in
// the registers of the processor.
constexpr uint32_t kLanes = sizeof(void*) == 8 ? 8 : 4;
static_assert(kLanes <= kMaxCandidateRuns);

// Unsigned positions: a jump from the buffer's last window may go up to 256
// past the end of a buffer of almost 2^31 bytes.
struct Lane {
  uint32_t p;    // last byte of the lane's window
  uint32_t end;  // the lane stops once p reaches it
  int32_t* out;
  int32_t found;
};

inline void Step(Lane& lane, const uint8_t* shift, const uint8_t* buffer) {
  const uint32_t d = shift[BlockKeyEndingAt(buffer + lane.p)];
  const uint32_t zero = d == 0;
  lane.out[lane.found] = static_cast<int32_t>(lane.p);
  lane.found += static_cast<int32_t>(zero);
  lane.p += d + zero;
}

bool AllRunning(const Lane (&lanes)[kLanes]) {
  bool running = true;
  for (const Lane& lane : lanes) running = running && lane.p < lane.end;
  return running;
}

// Window ends [p, end) one by one, from the fourth byte on.
int32_t EveryWindow(const uint8_t* shift, const uint8_t* buffer, int32_t p, int32_t end,
                    int32_t* out) {
  int32_t found = 0;
  // Five windows from one load of the eight bytes p - 3 .. p + 4 (end is at
  // most the buffer's length): byte-swapped, the key of the block ending at
  // p + j stands in bits 8 * (4 - j) upwards.
  for (; p <= end - 5; p += 5) {
    const uint64_t word = __builtin_bswap64(LoadWord(buffer + p - 3));
    for (int j = 0; j < 5; ++j) {
      out[found] = p + j;
      found += shift[(word >> (8 * (4 - j))) & kLastBlockKey] == 0;
    }
  }
  for (; p < end; ++p) {
    out[found] = p;
    found += shift[BlockKeyEndingAt(buffer + p)] == 0;
  }
  return found;
}

}  // namespace

void FindCandidates(const uint8_t* shift, const uint8_t* buffer, int32_t m, int32_t first,
                    int32_t end, int32_t* out, CandidateRuns* runs) {
  VORBASK_ASSERT(m >= 3 && m <= kMaxWindowLength);
  VORBASK_ASSERT(0 <= first && first <= end && end - first <= kCandidateBlock);
  // Both at most the buffer's length, which may be the largest 32-bit
  // value: m - 1 is added last.
  int32_t p = first + (m - 1);
  const int32_t last = end + (m - 1);
  runs->back = m - 1;
  if (m == 3) {
    // The key load reads one byte before the block: the very first window
    // has none, and is looked at on its own.
    int32_t found = 0;
    if (p == 2) {
      out[0] = 2;
      found = shift[BlockKey(buffer[0], buffer[1], buffer[2])] == 0;
      ++p;
    }
    runs->start[0] = out;
    runs->length[0] = found + EveryWindow(shift, buffer, p, last, out + found);
    runs->count = 1;
    return;
  }
  const auto lastEnd = static_cast<uint32_t>(last);
  const uint32_t stretch = (lastEnd - static_cast<uint32_t>(p) + kLanes - 1) / kLanes;
  Lane lanes[kLanes];
  for (uint32_t k = 0; k < kLanes; ++k) {
    const uint32_t from = std::min(lastEnd, static_cast<uint32_t>(p) + k * stretch);
    lanes[k] = Lane{from, std::min(lastEnd, from + stretch), out + k * stretch, 0};
  }
  while (AllRunning(lanes)) {
    for (Lane& lane : lanes) Step(lane, shift, buffer);
  }
  for (Lane& lane : lanes) {
    while (lane.p < lane.end) Step(lane, shift, buffer);
  }
  runs->count = kLanes;
  for (uint32_t k = 0; k < kLanes; ++k) {
    runs->start[k] = lanes[k].out;
    runs->length[k] = lanes[k].found;
  }
}

}  // namespace vorbask
