#include "library/record_strings.h"

#include <algorithm>
#include <cstring>

#include "platform/huge_pages.h"

namespace vorbask {
namespace {

#if defined(VORBASK_ADDRESS_SANITIZER)
constexpr bool kBlockPerString = true;
#else
constexpr bool kBlockPerString = false;
#endif

// The size of a block that strings placed beyond the reserved room share.
constexpr size_t kSharedBlockSize = 64 * 1024;

}  // namespace

void RecordStrings::Reserve(size_t bytes) {
  if (kBlockPerString || bytes == 0) return;
  NewBlock(bytes);
  // The loader fills the reserved block whole.
  platform::AdviseHugePages(free_, room_);
}

void RecordStrings::NewBlock(size_t bytes) {
  // push_back grows the list geometrically; should it throw, the new block
  // is released with the temporary that holds it.
  blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(bytes));
  free_ = blocks_.back().get();
  room_ = bytes;
}

RecordBytes RecordStrings::Place(std::span<const uint8_t> bytes, uint32_t padding) {
  if (bytes.empty()) return nullptr;
  const size_t size = bytes.size() + padding;
  if (kBlockPerString) {
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
    return Copy(blocks_.back().get(), bytes, padding);
  }
  if (size > room_) NewBlock(std::max(size, kSharedBlockSize));
  uint8_t* const place = free_;
  free_ += size;
  room_ -= size;
  return Copy(place, bytes, padding);
}

RecordBytes RecordStrings::Copy(uint8_t* place, std::span<const uint8_t> bytes, uint32_t padding) {
  std::memcpy(place, bytes.data(), bytes.size());
  std::memset(place + bytes.size(), 0, padding);
  return RecordBytes(place);
}

}  // namespace vorbask
