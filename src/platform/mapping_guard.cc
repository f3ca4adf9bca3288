#include "platform/mapping_guard.h"

#if defined(_WIN32)

namespace vorbask::platform {

bool GuardedRange::Arm(const void*, size_t) { return true; }
void GuardedRange::Disarm() {}
bool GuardedRange::faulted() const { return false; }

}  // namespace vorbask::platform

#else

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vorbask::platform {
namespace {

// One armed range. begin is 0 in a slot that guards nothing.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<unsigned> sequence{0};  // odd while the owner rewrites the range
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};  // past the last page of the mapping
  std::atomic<bool> faulted{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free,
              "read by a signal handler");

// More than a scan ever maps at once (one file per scanning thread); a range
// that finds no slot is not mapped.
constexpr int kSlots = 256;
Slot slots[kSlots];

uintptr_t pageSize = 0;
struct sigaction previousAction {};

void WriteRange(Slot* slot, uintptr_t begin, uintptr_t end) {
  slot->sequence.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  slot->begin.store(begin, std::memory_order_relaxed);
  slot->end.store(end, std::memory_order_relaxed);
  slot->sequence.fetch_add(1, std::memory_order_release);
}

// The slot's range, when it is armed and was not being rewritten meanwhile.
bool ReadRange(const Slot& slot, uintptr_t* begin, uintptr_t* end) {
  const unsigned before = slot.sequence.load(std::memory_order_acquire);
  if ((before & 1) != 0) return false;
  *begin = slot.begin.load(std::memory_order_relaxed);
  *end = slot.end.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  return slot.sequence.load(std::memory_order_relaxed) == before && *begin != 0;
}

// Zero pages over the range from the faulting page on; false when the
// address is in no armed range or the pages could not be replaced.
bool ReplaceFaultingPages(uintptr_t address) {
  for (Slot& slot : slots) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    if (!ReadRange(slot, &begin, &end) || address < begin || address >= end) continue;
    const uintptr_t page = address & ~(pageSize - 1);
    void* const zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) return false;
    slot.faulted.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void OnBusError(int, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (!ReplaceFaultingPages(reinterpret_cast<uintptr_t>(info->si_addr))) {
    // Not a guarded read: the read faults again, into the action we replaced.
    sigaction(SIGBUS, &previousAction, nullptr);
  }
  errno = savedErrno;
}

bool InstallHandler() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    const long size = sysconf(_SC_PAGESIZE);
    if (size <= 0) return;
    pageSize = static_cast<uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed = sigaction(SIGBUS, &action, &previousAction) == 0;
  });
  return installed;
}

}  // namespace

bool GuardedRange::Arm(const void* begin, size_t size) {
  Disarm();
  if (!InstallHandler() || begin == nullptr || size == 0) return false;
  const auto first = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t end = (first + size + pageSize - 1) & ~(pageSize - 1);
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      continue;
    }
    slots[i].faulted.store(false, std::memory_order_relaxed);
    WriteRange(&slots[i], first, end);
    slot_ = i;
    return true;
  }
  return false;
}

void GuardedRange::Disarm() {
  if (slot_ < 0) return;
  WriteRange(&slots[slot_], 0, 0);
  slots[slot_].taken.store(false, std::memory_order_release);
  slot_ = -1;
}

bool GuardedRange::faulted() const {
  return slot_ >= 0 && slots[slot_].faulted.load(std::memory_order_relaxed);
}

}  // namespace vorbask::platform

#endif
