// The inside of the SHA-256 digest (sha256.h): the function that folds whole
// 64-byte blocks into the eight-word state, in two forms that give the same
// state for the same blocks:
//
//   portable     plain C++, everywhere;
//   processor    the x86 SHA instructions (SHA256RNDS2, SHA256MSG1/2), on
//                32- and 64-bit x86 processors that have them, compiled for
//                them function by function (no build-wide flag) and chosen at
//                run time.
//
// Sha256 and Sha256Stream take the best form this processor offers, asked
// once. Tests and benchmarks name a form to compare them.
#ifndef VORBASK_LIBRARY_SHA256_BLOCKS_H_
#define VORBASK_LIBRARY_SHA256_BLOCKS_H_

#include <cstddef>
#include <cstdint>

#include "library/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#define VORBASK_SHA256_X86 1
#else
#define VORBASK_SHA256_X86 0
#endif

namespace vorbask {

inline constexpr size_t kSha256Block = 64;

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes: one per round.
alignas(16) inline constexpr uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Each Sha256BlockFunction folds blocks[0 .. 64*count-1] into state
// (a .. h), block after block.
void Sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t count) noexcept;

// The processor form, or null where the processor (or this build's target)
// lacks the instructions. Asked of the processor once; safe from any thread.
Sha256BlockFunction Sha256BlocksOfProcessor() noexcept;

// The best of the two for this processor. Asked once.
Sha256BlockFunction Sha256BestBlocks() noexcept;

// The digest of data[0 .. length-1] computed with blocks (padding and all).
Sha256Digest Sha256Using(Sha256BlockFunction blocks, const uint8_t* data, size_t length) noexcept;

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_SHA256_BLOCKS_H_
