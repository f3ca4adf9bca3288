#include "library/record_strings.h"

#include <cstring>

namespace vorbask {
namespace {

#if defined(VORBASK_ADDRESS_SANITIZER)
constexpr bool kBlockPerString = true;
#else
constexpr bool kBlockPerString = false;
#endif

}  // namespace

void RecordStrings::Reserve(size_t bytes) {
  if (kBlockPerString || bytes == 0) return;
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(bytes));
  free_ = blocks_.back().get();
  room_ = bytes;
}

RecordBytes RecordStrings::Place(std::span<const uint8_t> bytes, uint32_t padding) {
  if (bytes.empty()) return nullptr;
  const size_t size = bytes.size() + padding;
  uint8_t* place = nullptr;
  if (size <= room_) {
    place = free_;
    free_ += size;
    room_ -= size;
  } else {
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
    place = blocks_.back().get();
  }
  std::memcpy(place, bytes.data(), bytes.size());
  std::memset(place + bytes.size(), 0, padding);
  return RecordBytes(place);
}

}  // namespace vorbask
