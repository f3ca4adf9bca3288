// SHA-256 (FIPS 180-4): the digest by which the module tells library files
// apart without keeping their bytes. Given whole (Sha256) or in pieces of any
// size (Sha256Stream), with the same result for the same bytes.
#ifndef VORBASK_LIBRARY_SHA256_H_
#define VORBASK_LIBRARY_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorbask {

using Sha256Digest = std::array<uint8_t, 32>;

// Folds whole 64-byte blocks into the eight-word state (sha256_blocks.h).
using Sha256BlockFunction = void (*)(uint32_t state[8], const uint8_t* blocks, size_t count);

// The digest of data[0 .. length-1] (data may be null when length is 0).
Sha256Digest Sha256(const uint8_t* data, size_t length) noexcept;

// The digest of the bytes added, in order, piece after piece.
class Sha256Stream {
 public:
  // blocks: the block function to use; null for the best this processor
  // runs (what the module uses; tests name one).
  explicit Sha256Stream(Sha256BlockFunction blocks = nullptr) noexcept;

  // Adds data[0 .. length-1] (data may be null when length is 0).
  void Add(const uint8_t* data, size_t length) noexcept;

  // The digest of all bytes added. Ends the stream: called once, and nothing
  // is added after it.
  Sha256Digest Finish() noexcept;

 private:
  static constexpr size_t kBlock = 64;

  Sha256BlockFunction blocks_;
  uint32_t state_[8];
  uint8_t pending_[kBlock];  // the bytes of an unfinished block
  size_t pendingLength_ = 0;
  uint64_t length_ = 0;  // bytes added
};

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_SHA256_H_
