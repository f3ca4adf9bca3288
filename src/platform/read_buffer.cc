/*
 * Keeps one growable byte buffer whose memory comes in whole pages: anonymous mmap on POSIX, new[]
 * on Windows. Reserve rounds the requested room up with CapacityFor and either allocates afresh or
 * grows through Resize, which keeps the first size_ bytes; a reader then fills spare() and commits
 * the bytes with Append. Release frees the memory and zeroes all three fields, and the destructor,
 * move assignment and Trim all go through it, while a move leaves its source empty so that only
 * one object frees a block.
 */
#include "platform/read_buffer.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/assertion.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "platform/huge_pages.h"

namespace vorbask::platform {
namespace {

// Capacities are whole pages; from the size of a huge page on, whole huge
// pages, advised as such.
constexpr size_t kPage = 4096;
constexpr size_t kHugePage = kHugePageSize;

// Whole units covering size: RoundUp(5000, 4096) is 9095 / 4096 * 4096 = 8192. Near SIZE_MAX the
// sum wraps and the result comes out smaller than size, which Reserve checks.
size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

// Below kHugePage the unit is the 4096-byte page, so 5000 bytes take 8192.
size_t CapacityFor(size_t size) {
  return size >= kHugePage ? RoundUp(size, kHugePage) : RoundUp(size, kPage);
}

#if defined(_WIN32)

uint8_t* Allocate(size_t capacity) { return new (std::nothrow) uint8_t[capacity]; }

// The capacity matters only to munmap; delete[] needs no length.
void Free(uint8_t* data, size_t) { delete[] data; }

uint8_t* Resize(uint8_t* data, size_t size, size_t, size_t capacity) {
  VORBASK_ASSERT(data != nullptr);
  uint8_t* const grown = Allocate(capacity);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, data, size);
  Free(data, 0);
  return grown;
}

#else

// Anonymous pages start zeroed and are only faulted in when first touched.
uint8_t* Allocate(size_t capacity) {
  void* const data =
      mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return nullptr;
  AdviseHugePages(static_cast<uint8_t*>(data), capacity);
  return static_cast<uint8_t*>(data);
}

void Free(uint8_t* data, size_t capacity) {
  if (data != nullptr) munmap(data, capacity);
}

// A larger mapping holding the first `size` bytes of data (not null); null
// when memory runs out (data is then unchanged).
uint8_t* Resize(uint8_t* data, [[maybe_unused]] size_t size, size_t oldCapacity, size_t capacity) {
  VORBASK_ASSERT(data != nullptr);
#if defined(__linux__)
  // The pages move to the new place as they are: no copy, no new faults.
  void* const moved = mremap(data, oldCapacity, capacity, MREMAP_MAYMOVE);
  // When mremap fails the old mapping stays as it was, so the buffer keeps its bytes.
  if (moved == MAP_FAILED) return nullptr;
  AdviseHugePages(static_cast<uint8_t*>(moved), capacity);
  return static_cast<uint8_t*>(moved);
#else
  // Only the size bytes held are copied, not the whole old capacity.
  uint8_t* const grown = Allocate(capacity);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, data, size);
  Free(data, oldCapacity);
  return grown;
#endif
}

#endif

}  // namespace

ReadBuffer::~ReadBuffer() { Release(); }

ReadBuffer::ReadBuffer(ReadBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

ReadBuffer& ReadBuffer::operator=(ReadBuffer&& other) noexcept {
  // Without this check a self-move would free the memory and then take back the freed pointer.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool ReadBuffer::Reserve(size_t capacity) noexcept {
  // Enough room already: no allocation, and the bytes held stay where they are.
  if (capacity <= capacity_) return true;
  const size_t rounded = CapacityFor(capacity);
  if (rounded < capacity) return false;  // overflow
  // A null data_ means nothing is allocated yet, either at first or after Release.
  uint8_t* const grown =
      data_ == nullptr ? Allocate(rounded) : Resize(data_, size_, capacity_, rounded);
  if (grown == nullptr) return false;
  data_ = grown;
  capacity_ = rounded;
  return true;
}

void ReadBuffer::Append(size_t count) {
  // The count may not exceed the length of spare().
  VORBASK_ASSERT(count <= capacity_ - size_);
  size_ += count;
}

void ReadBuffer::Trim(size_t keep) noexcept {
  // The whole buffer is given back, bytes held included; the next Reserve allocates afresh.
  if (capacity_ > keep) Release();
}

void ReadBuffer::Release() noexcept {
  Free(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

}  // namespace vorbask::platform
