// The processors that no scanning thread is using, lent out one file at a
// time to helpers that must never slow a scanning thread down.
//
// The scan starts with the processors left over from its workers; a worker
// that has no more files gives its own back, so the files of the tail (the
// last large ones, each on one worker) can borrow what the others left.
// Every count is an atomic: taking and giving never wait.
#ifndef VORBASK_SCANNER_SPARE_CORES_H_
#define VORBASK_SCANNER_SPARE_CORES_H_

#include <algorithm>
#include <atomic>

#include "base/assertion.h"

namespace vorbask::tool {

class SpareCores {
 public:
  explicit SpareCores(int spare) : spare_(std::max(spare, 0)) {}
  SpareCores(const SpareCores&) = delete;
  SpareCores& operator=(const SpareCores&) = delete;

  // Takes up to `most` of the spare processors; how many were taken (maybe 0).
  int Take(int most) {
    VORBASK_ASSERT(most >= 0);
    int spare = spare_.load(std::memory_order_relaxed);
    for (;;) {
      const int taken = std::min(spare, most);
      if (taken == 0) return 0;
      if (spare_.compare_exchange_weak(spare, spare - taken, std::memory_order_relaxed)) {
        return taken;
      }
    }
  }

  void Give(int count) {
    VORBASK_ASSERT(count >= 0);
    spare_.fetch_add(count, std::memory_order_relaxed);
  }

 private:
  std::atomic<int> spare_;
};

// Processors taken from a SpareCores (or none, without one) for as long as
// the loan lives.
class CoreLoan {
 public:
  CoreLoan(SpareCores* from, int most) : from_(from), count_(from ? from->Take(most) : 0) {}
  ~CoreLoan() {
    if (from_ != nullptr) from_->Give(count_);
  }
  CoreLoan(const CoreLoan&) = delete;
  CoreLoan& operator=(const CoreLoan&) = delete;

  int count() const { return count_; }

 private:
  SpareCores* const from_;
  const int count_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_SPARE_CORES_H_
