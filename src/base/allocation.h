// Allocation that answers "no memory" with a null pointer instead of an
// exception: the module's operations report failure through their results.
// Every layer may use it (src/base/ depends on nothing of ours).
#ifndef VORBASK_BASE_ALLOCATION_H_
#define VORBASK_BASE_ALLOCATION_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vorbask {

// Releases what calloc gave.
struct FreeDeleter {
  void operator()(void* block) const noexcept { std::free(block); }
};

// An array of zero-filled elements from calloc. A large one comes from the
// system as fresh pages, already zero, which take no time to fill and no
// resident memory until first written: a table that a search writes here
// and there (a flag per signature, a bit per hash) stays mostly absent.
template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

// count zero-filled elements, or null. All-zero bytes must be T's zero
// value, as they are for integers, doubles and structs of them.
template <typename T>
ZeroedArray<T> TryMakeZeroedArray(std::size_t count) noexcept {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "calloc's bytes must make a T without a constructor");
  // calloc checks count * sizeof(T) for overflow; one element keeps an
  // empty array from being null.
  return ZeroedArray<T>(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T))));
}

// A hint for a block about to be written whole: the owner's request for
// large pages (platform/huge_pages.h), as the matcher asks nothing of the
// operating system itself. Null where nobody gives one.
using LargeBlockAdvice = void (*)(void* block, std::size_t size) noexcept;

// Gives advice the block, when there is advice.
inline void AdviseLargeBlock(LargeBlockAdvice advice, void* block, std::size_t size) noexcept {
  if (advice != nullptr) advice(block, size);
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
