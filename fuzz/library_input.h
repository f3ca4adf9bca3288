// The input of the fuzz targets that scan with a fuzzer-chosen library: a
// decrypted container and the buffers to scan with it.
//
//   byte 0      options (kRepairCrcs and the target's own bits)
//   bytes 1-2   the container's length L, little-endian
//   L bytes     the container
//   the rest    the buffers, separated by "|B|" (at most kMaxBuffers)
//
// With kRepairCrcs the container's magic and three CRCs are made right before
// use, so that the fuzzer reaches the records instead of the checks.
#ifndef VORBASK_FUZZ_LIBRARY_INPUT_H_
#define VORBASK_FUZZ_LIBRARY_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input_parts.h"
#include "library/format.h"
#include "library/writer.h"

namespace vorbask::fuzz {

inline constexpr uint8_t kRepairCrcs = 0x01;
inline constexpr size_t kMaxBuffers = 8;
inline constexpr std::string_view kBufferSeparator = "|B|";

struct LibraryInput {
  uint8_t options = 0;
  Bytes container;
  std::vector<Bytes> buffers;  // each an allocation of its own size: reads past it are caught
};

// Sets the magic and recomputes the CRCs of a container of at least a header.
inline void RepairContainer(Bytes& container) {
  if (container.size() < kHeaderSize) return;
  WriteLe32(container.data(), kLibraryMagic);
  RecomputeContainerCrcs(container);
}

inline std::optional<LibraryInput> ReadLibraryInput(const uint8_t* data, size_t size) {
  if (size < 3) return std::nullopt;
  LibraryInput input;
  input.options = data[0];
  const size_t length = data[1] | static_cast<size_t>(data[2]) << 8;
  if (3 + length > size) return std::nullopt;
  input.container.assign(data + 3, data + 3 + length);
  if ((input.options & kRepairCrcs) != 0) RepairContainer(input.container);
  const size_t used = 3 + length;
  input.buffers = SplitInput(data + used, size - used, kBufferSeparator, kMaxBuffers, false);
  return input;
}

}  // namespace vorbask::fuzz

#endif  // VORBASK_FUZZ_LIBRARY_INPUT_H_
