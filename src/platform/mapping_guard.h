// Keeps a fault in a mapped file from ending the process.
//
// On POSIX systems a read of a mapped page that the file no longer holds (it
// became shorter after it was mapped) or that the disk cannot deliver raises
// SIGBUS in the thread that reads, whatever code it is running: the scan, a
// decompressor, a helper touching pages. A guarded range is a mapping that
// the process's SIGBUS handler knows about: on a fault inside it, the handler
// puts zero-filled anonymous pages in place of the rest of the mapping, from
// the faulting page to its end, marks the range as faulted and returns, so
// the interrupted read completes (reading zeros) and every thread carries on.
// The owner of the range asks afterwards whether it faulted and then throws
// away what it made of the bytes. Nothing jumps out of the code that was
// running, so no lock is left held and nothing it allocated is lost.
//
// The handler finds the range in a fixed table of slots, read without locks:
// each slot is written only by its owner, under a sequence count that a
// reader checks before and after, so a slot being armed or disarmed is never
// taken for a mix of two ranges. A fault outside every armed range is not
// ours: the handler puts back the action it replaced and returns, and the
// read faults again into that action.
//
// Windows refuses to shorten a file while a view of it is mapped, so there
// ranges are never armed and never fault.
#ifndef VORBASK_PLATFORM_MAPPING_GUARD_H_
#define VORBASK_PLATFORM_MAPPING_GUARD_H_

#include <cstddef>

namespace vorbask::platform {

class GuardedRange {
 public:
  GuardedRange() = default;
  ~GuardedRange() { Disarm(); }
  GuardedRange(const GuardedRange&) = delete;
  GuardedRange& operator=(const GuardedRange&) = delete;

  // Starts guarding the mapping of size bytes at begin (installing the
  // handler the first time). False when it cannot be guarded (every slot is
  // taken, or the handler could not be installed): the caller must not read
  // the mapping then. Always true on Windows.
  bool Arm(const void* begin, size_t size);
  // Stops guarding; the mapping may then be unmapped.
  void Disarm();
  // Whether a read of the range faulted since it was armed (its tail now
  // reads as zeros).
  bool faulted() const;

 private:
  int slot_ = -1;
};

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_MAPPING_GUARD_H_
