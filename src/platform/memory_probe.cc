#include "platform/memory_probe.h"

#include <cstdlib>
#include <limits>

namespace vorbask::platform {

bool CanAllocate(uint64_t size) {
  if (size > std::numeric_limits<size_t>::max()) return false;
  // Stored through a volatile pointer so that the compiler cannot drop the
  // allocation as unused.
  void* volatile block = std::malloc(static_cast<size_t>(size));
  const bool allocated = block != nullptr;
  std::free(block);
  return allocated;
}

}  // namespace vorbask::platform
