// Table-driven IEEE CRC-32 (reflected polynomial 0xEDB88320), eight bytes per
// step ("slicing by eight"): table k gives the CRC of a byte followed by k
// zero bytes, so the eight bytes of a step are folded in independently and
// combined, instead of one table look-up waiting on the last. The tables are
// computed at compile time; the tail runs one byte per step with table 0.
#include "library/crc32.h"

#include <array>

namespace vorbask {
namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t previous = tables[k - 1][i];
      tables[k][i] = tables[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

// The four bytes at p as a little-endian word, whatever the host's order.
uint32_t LoadLittleEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length) noexcept {
  if (data == nullptr || length == 0) return 0;
  const auto& t = kCrcTables;
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  for (; length - i >= 8; i += 8) {
    const uint32_t low = crc ^ LoadLittleEndian(data + i);
    const uint32_t high = LoadLittleEndian(data + i + 4);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^
          t[0][high >> 24];
  }
  for (; i < length; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace vorbask
