// Touches the pages of a mapped file ahead of the scan, from helper threads,
// while the scanning thread searches the same bytes front to back.
//
// Why: on a virtual machine whose page tables the hypervisor keeps, the first
// access of a process to each 4 KiB page of a fresh mapping costs a trip to
// the hypervisor, which can cost more than searching the page; filling the
// page tables up front (MAP_POPULATE) does not spare it. Paid on the scanning
// thread, those trips hold up the search. Helpers that read one byte of
// every page, taking the file in 1 MiB pieces from its start, pay it on other
// processors; the scanning thread then finds the pages touched. Each helper
// has the page tables of its piece filled in one go before it touches it.
// A few helpers keep ahead of the search and more contend in the kernel
// (docs/performance.md, "One large file", has the measurements).
//
// A helper only reads; it never changes what is scanned. It stops once it has
// touched everything or when asked, and the warmer joins every helper before
// it is gone. A file that shrinks under its mapping faults in a helper as it
// would in the scanning thread, and is caught the same way (the mapping is
// guarded: see platform::GuardedRange).
#ifndef VORBASK_SCANNER_PAGE_WARMER_H_
#define VORBASK_SCANNER_PAGE_WARMER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace vorbask::tool {

// The most helpers a warmer uses: with three the search no longer waits on
// first touches, more gain nothing.
inline constexpr int kMostPageWarmers = 3;

class PageWarmer {
 public:
  // Starts `helpers` threads (0 starts none) over bytes, which must stay
  // mapped until the warmer is stopped. A helper that cannot be started is
  // done without.
  PageWarmer(std::span<const uint8_t> bytes, int helpers);
  ~PageWarmer() { Stop(); }
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

  // Asks the helpers to stop after the piece under way and waits for them.
  void Stop();

  // The pieces touched so far (each kPiece bytes, the last maybe fewer).
  size_t piecesTouched() const { return touched_.load(std::memory_order_relaxed); }

  static constexpr size_t kPiece = size_t{1} << 20;
  // The stride of the touches: the smallest page of the systems built for.
  static constexpr size_t kPage = 4096;

 private:
  void Help();

  const std::span<const uint8_t> bytes_;
  std::atomic<size_t> next_{0};  // the next piece to take
  std::atomic<size_t> touched_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> helpers_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_PAGE_WARMER_H_
