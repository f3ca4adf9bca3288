/*
 * Marks the whole 2 MiB-aligned pages inside a block for transparent huge pages with madvise on
 * Linux; elsewhere the call does nothing.
 */
#include "platform/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorbask::platform {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

void AdviseHugePages(void* block, size_t size) noexcept {
  constexpr uintptr_t kHugePage = kHugePageSize;
  const auto start = reinterpret_cast<uintptr_t>(block);
  // Comparing start with UINTPTR_MAX - size keeps start + size from wrapping.
  if (block == nullptr || size < kHugePage || start > UINTPTR_MAX - size) return;
  // Rounds the start up and the end down: a 4 MiB block at 0x1FF000 gives first 0x200000 and end
  // 0x400000, so one large page.
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (first >= end) return;
  // The answer does not matter: without large pages the block works as well.
  static_cast<void>(madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
}

#else

void AdviseHugePages(void*, size_t) noexcept {}

#endif

}  // namespace vorbask::platform
