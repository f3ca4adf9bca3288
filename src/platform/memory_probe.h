// Whether a block of memory of a given size can be had right now.
//
// The module cannot say that it ran out of memory during a scan: a scan that
// could not allocate its working copy finds nothing and looks clean. Before a
// large scan the tool asks here whether that much memory is available, and
// reports an error instead of a clean file when it is not.
#ifndef VORBASK_PLATFORM_MEMORY_PROBE_H_
#define VORBASK_PLATFORM_MEMORY_PROBE_H_

#include <cstdint>

namespace vorbask::platform {

// Allocates size bytes and releases them at once; true when that worked.
bool CanAllocate(uint64_t size);

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_MEMORY_PROBE_H_
