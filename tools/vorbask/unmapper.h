// Gives mapped files back to the system on a thread of its own, so that a
// scanning thread goes on with its next file (and its result is printed)
// while the last one's mapping is torn down: unmapping 512 MiB costs tens of
// milliseconds of page-table work, all of it paid before the next file
// otherwise.
//
// Bounded: the bytes handed over and not yet unmapped never pass a limit
// (a file larger than the limit waits until nothing else does), so a tree of
// many large files cannot pile up address space; a thread handing over more
// waits for room. The thread starts with the first file handed over (a scan
// of small files starts none) and is joined, everything unmapped, when the
// unmapper is gone or drained.
#ifndef VORBASK_TOOLS_UNMAPPER_H_
#define VORBASK_TOOLS_UNMAPPER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/mapped_file.h"

namespace vorbask::tool {

class Unmapper {
 public:
  // The bytes that may wait at most: less on 32-bit systems, whose address
  // space the next file's mapping needs.
  static constexpr uint64_t kMostWaiting =
      sizeof(void*) >= 8 ? uint64_t{1} << 30 : uint64_t{256} << 20;

  explicit Unmapper(uint64_t mostWaiting = kMostWaiting) : mostWaiting_(mostWaiting) {}
  ~Unmapper() { Drain(); }
  Unmapper(const Unmapper&) = delete;
  Unmapper& operator=(const Unmapper&) = delete;

  // Takes file (mapped or not) and closes it on the unmapping thread, waiting
  // first while the bytes waiting would pass the limit. Closed here when no
  // thread can be started.
  void Hand(std::unique_ptr<platform::MappedFile> file);

  // Waits until everything handed over is unmapped and joins the thread;
  // only while no other thread hands files over. Hand may be called again
  // afterwards.
  void Drain();

  // The bytes handed over and not yet unmapped.
  uint64_t waiting() const;

  // Waits until nothing handed over is left mapped (any thread may).
  void WaitUntilIdle();

 private:
  void Run();

  const uint64_t mostWaiting_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<platform::MappedFile>> files_;
  uint64_t waiting_ = 0;
  bool draining_ = false;
  std::thread thread_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_UNMAPPER_H_
