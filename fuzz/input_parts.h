// Splitting a fuzz input into parts at a separator, so that one input can
// carry several rules or several buffers. Each part is an allocation of its
// own size, so that the address sanitizer catches a read past any of them.
#ifndef VORBASK_FUZZ_INPUT_PARTS_H_
#define VORBASK_FUZZ_INPUT_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorbask::fuzz {

// The parts of data[0 .. size-1] between separators, at most maxParts (the
// last part takes the rest). Empty parts are kept only when keepEmpty.
inline std::vector<std::vector<uint8_t>> SplitInput(const uint8_t* data, size_t size,
                                                    std::string_view separator, size_t maxParts,
                                                    bool keepEmpty) {
  std::vector<std::vector<uint8_t>> parts;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (parts.size() < maxParts) {
    const size_t next =
        parts.size() + 1 == maxParts ? std::string_view::npos : text.find(separator, start);
    const size_t end = next == std::string_view::npos ? size : next;
    if (end > start || keepEmpty) parts.emplace_back(data + start, data + end);
    if (next == std::string_view::npos) break;
    start = next + separator.size();
  }
  return parts;
}

}  // namespace vorbask::fuzz

#endif  // VORBASK_FUZZ_INPUT_PARTS_H_
