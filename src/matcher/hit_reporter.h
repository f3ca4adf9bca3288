// Counts the hits of a search and hands each to the caller's callback.
#ifndef VORBASK_MATCHER_HIT_REPORTER_H_
#define VORBASK_MATCHER_HIT_REPORTER_H_

#include <cstdint>

#include "matcher/pattern_matcher.h"

namespace vorbask {

struct HitReporter {
  HitCallback callback = nullptr;  // may be absent: hits are then only counted
  void* user = nullptr;
  int32_t hits = 0;

  void Hit(int32_t position, int32_t value) {
    ++hits;
    if (callback != nullptr) callback(position, value, user);
  }
};

}  // namespace vorbask

#endif  // VORBASK_MATCHER_HIT_REPORTER_H_
