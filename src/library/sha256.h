// SHA-256 (FIPS 180-4): the digest by which the module tells library files
// apart without keeping their bytes.
#ifndef VORBASK_LIBRARY_SHA256_H_
#define VORBASK_LIBRARY_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorbask {

using Sha256Digest = std::array<uint8_t, 32>;

// The digest of data[0 .. length-1] (data may be null when length is 0).
Sha256Digest Sha256(const uint8_t* data, size_t length) noexcept;

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_SHA256_H_
