/*
 * Stores the strings of records back to back, each followed by its zero padding, and hands out one
 * 32-bit offset per record. In the normal build one block grows through Grow, with used_ bytes
 * filled out of capacity_; Place copies at used_ and then advances it. Under AddressSanitizer,
 * Reserve does nothing and each Place makes a block of its own, the offset being that block's
 * index.
 */
#include "library/record_strings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/huge_pages.h"

namespace vorbask {
namespace {

// Offsets are 32-bit.
constexpr size_t kMostBytes = UINT32_MAX;

// Must agree with CopyTo byte for byte: strings of 5 and 0 bytes, padding 8 each, take 13.
size_t Room(std::initializer_list<PaddedString> strings) {
  size_t room = 0;
  for (const PaddedString& s : strings) room += s.bytes.empty() ? 0 : s.bytes.size() + s.padding;
  return room;
}

// Copies the strings to place, one after another.
void CopyTo(uint8_t* place, std::initializer_list<PaddedString> strings) {
  for (const PaddedString& s : strings) {
    if (s.bytes.empty()) continue;
    std::memcpy(place, s.bytes.data(), s.bytes.size());
    std::memset(place + s.bytes.size(), 0, s.padding);
    place += s.bytes.size() + s.padding;
  }
}

}  // namespace

#if defined(VORBASK_ADDRESS_SANITIZER)

void RecordStrings::Reserve(size_t) {}

uint32_t RecordStrings::Place(std::initializer_list<PaddedString> strings) {
  if (blocks_.size() >= kMostBytes) throw std::bad_alloc();
  blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(Room(strings)));
  CopyTo(blocks_.back().get(), strings);
  return static_cast<uint32_t>(blocks_.size() - 1);
}

#else

// The least a growing block takes at a time.
constexpr size_t kLeastGrowth = 64 * 1024;

void RecordStrings::Reserve(size_t bytes) {
  if (bytes == 0 || capacity_ - used_ >= bytes) return;
  const bool fresh = block_ == nullptr;
  Grow(bytes, 0);
  // The loader fills a fresh reserved block whole.
  if (fresh) platform::AdviseHugePages(block_.get(), capacity_);
}

// With used_ 100, capacity_ 128, needed 50 and least 65536, the new block is 65636 bytes; the old
// block is freed, so pointers taken from At go stale.
void RecordStrings::Grow(size_t needed, size_t least) {
  if (needed > kMostBytes - used_) throw std::bad_alloc();
  const size_t capacity =
      std::min(kMostBytes, std::max({used_ + needed, used_ + least, 2 * capacity_}));
  auto block = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (used_ > 0) std::memcpy(block.get(), block_.get(), used_);
  block_ = std::move(block);
  capacity_ = capacity;
}

uint32_t RecordStrings::Place(std::initializer_list<PaddedString> strings) {
  const size_t room = Room(strings);
  if (room > capacity_ - used_) Grow(room, kLeastGrowth);
  const auto offset = static_cast<uint32_t>(used_);
  CopyTo(block_.get() + used_, strings);
  used_ += room;
  return offset;
}

#endif

}  // namespace vorbask
