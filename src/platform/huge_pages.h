// Large pages for large blocks that are about to be filled whole.
//
// A handle of a large library fills a few hundred MiB in a fraction of a
// second and then reads them in no particular order. In 4 KiB pages that is
// one fault per page (the kernel zeroes and maps each on first touch) and a
// translation miss on nearly every read; in 2 MiB pages both are 512 times
// rarer, which in a virtual machine halves the time of a handle. Linux gives
// large pages to ordinary memory only where asked (transparent huge pages in
// "madvise" mode, the usual setting), so a block that will be written whole
// is marked before its first touch. A block that is only written here and
// there should not be: each large page touched becomes resident whole.
#ifndef VORBASK_PLATFORM_HUGE_PAGES_H_
#define VORBASK_PLATFORM_HUGE_PAGES_H_

#include <cstddef>

namespace vorbask::platform {

// The large page of x86-64 Linux.
inline constexpr size_t kHugePageSize = size_t{2} << 20;

// Asks for large pages over the whole 2 MiB pages that lie within
// [block, block + size), before anything there is written. Only a hint: it
// does nothing where the system has no such request, for blocks smaller than
// a large page, or when the system declines.
void AdviseHugePages(void* block, size_t size) noexcept;

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_HUGE_PAGES_H_
