/*
 * Implements MemberBuffer's block: Reserve grows it with realloc, Append and AppendZeros write
 * only into room already reserved (the asserts hold callers to that), and Release frees it.
 */
#include "archive/member_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/assertion.h"

namespace vorbask::archive {
namespace {

constexpr size_t kFirstCapacity = 64 * 1024;

}  // namespace

MemberBuffer::~MemberBuffer() { std::free(data_); }

bool MemberBuffer::Reserve(size_t bytes) {
  VORBASK_ASSERT(bytes <= limit_);
  if (bytes <= capacity_) return true;
  // Doubles from at least 64 KiB, but past half the limit goes straight to the limit: with a 100
  // KiB limit, 0 grows to 64 KiB, then to 100 KiB.
  const size_t grown = capacity_ > limit_ / 2 ? limit_ : std::max(capacity_ * 2, kFirstCapacity);
  const size_t capacity = std::min(std::max(bytes, grown), limit_);
  void* data = std::realloc(data_, capacity);
  // On failure realloc leaves the old block and its bytes as they were.
  if (data == nullptr) return false;
  data_ = static_cast<uint8_t*>(data);
  capacity_ = capacity;
  return true;
}

void MemberBuffer::Append(std::span<const uint8_t> data) {
  VORBASK_ASSERT(data.size() <= capacity_ - size_);
  if (data.empty()) return;
  std::memcpy(data_ + size_, data.data(), data.size());
  size_ += data.size();
}

void MemberBuffer::AppendZeros(size_t count) {
  VORBASK_ASSERT(count <= capacity_ - size_);
  std::memset(data_ + size_, 0, count);
  size_ += count;
}

void MemberBuffer::Release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace vorbask::archive
