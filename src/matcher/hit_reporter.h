// Counts the hits of a search and hands each to the caller's callback; in a
// search across a boundary, only the hits that span it.
#ifndef VORBASK_MATCHER_HIT_REPORTER_H_
#define VORBASK_MATCHER_HIT_REPORTER_H_

#include <cstdint>

#include "matcher/pattern_matcher.h"

namespace vorbask {

// The count stops at the largest 32-bit value: a buffer of millions of bytes
// and thousands of one-byte patterns can give more hits than that, and the
// count must not wrap into a negative result (which would read as an error).
struct HitReporter {
  HitCallback callback = nullptr;  // may be absent: hits are then only counted
  void* user = nullptr;
  int32_t hits = 0;
  // Above 0: only the occurrences that hold both byte boundary - 1 and byte
  // boundary count (PatternMatcherSearchAcross).
  int32_t boundary = 0;

  // An occurrence of `length` bytes at position (within the buffer).
  void Hit(int32_t position, int32_t length, int32_t value) {
    if (boundary > 0 && (position >= boundary || position + length <= boundary)) return;
    if (hits < INT32_MAX) ++hits;
    if (callback != nullptr) callback(position, value, user);
  }
};

}  // namespace vorbask

#endif  // VORBASK_MATCHER_HIT_REPORTER_H_
