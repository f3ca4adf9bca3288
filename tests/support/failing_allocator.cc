#include "support/failing_allocator.h"

#include <cstdlib>
#include <new>

// The replacements pair malloc with free; GCC, seeing both ends inlined,
// would take them for a mismatched new and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
using vorbask::testing::AllocationFailure;

// Allocations left before the failing one; negative: never fail.
long g_allocationsBeforeFailure = -1;
AllocationFailure g_mode = AllocationFailure::kPersistent;
bool g_failed = false;

bool ThisAllocationFails() {
  if (g_allocationsBeforeFailure < 0) return false;
  if (g_allocationsBeforeFailure > 0) {
    --g_allocationsBeforeFailure;
    return false;
  }
  g_failed = true;
  if (g_mode == AllocationFailure::kOnce) g_allocationsBeforeFailure = -1;
  return true;
}
}  // namespace

namespace vorbask::testing {
void FailNthAllocation(long n, AllocationFailure mode) {
  g_allocationsBeforeFailure = n;
  g_mode = mode;
  g_failed = false;
}
bool AllocationFailed() { return g_failed; }
}  // namespace vorbask::testing

void* operator new(std::size_t size) {
  if (ThisAllocationFails()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms go through the same counter (a sanitizer runtime would
// otherwise serve them itself).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
