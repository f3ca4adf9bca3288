// Allocation that answers "no memory" with a null pointer instead of an
// exception: the module's operations report failure through their results.
// Every layer may use it (src/base/ depends on nothing of ours).
#ifndef VORBASK_BASE_ALLOCATION_H_
#define VORBASK_BASE_ALLOCATION_H_

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace vorbask {

// count zero-filled elements, or null.
template <typename T>
std::unique_ptr<T[]> TryMakeZeroedArray(std::size_t count) noexcept {
  try {
    return std::make_unique<T[]>(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// count elements left for the caller to fill, or null.
template <typename T>
std::unique_ptr<T[]> TryMakeArray(std::size_t count) noexcept {
  try {
    return std::make_unique_for_overwrite<T[]>(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// One object, or null.
template <typename T, typename... Args>
std::unique_ptr<T> TryMake(Args&&... args) noexcept {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace vorbask

#endif  // VORBASK_BASE_ALLOCATION_H_
