#ifndef VORBASK_LIBRARY_CRC32_H_
#define VORBASK_LIBRARY_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace vorbask {

// IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement). A null pointer or a length of 0 yields 0.
uint32_t Crc32(const uint8_t* data, size_t length) noexcept;

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_CRC32_H_
