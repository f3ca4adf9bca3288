// SHA-256 as FIPS 180-4 defines it: the message padded with a one bit, zeros
// and its length in bits (big-endian) to a multiple of 64 bytes, each block
// expanded to 64 words and folded into the eight-word state by 64 rounds.
// Whole blocks are read in place; only a block split across two pieces and
// the last one or two are copied. The blocks are folded by the best form this
// processor has (sha256_blocks.h).
#include "library/sha256.h"

#include <algorithm>
#include <cstring>

#include "library/sha256_blocks.h"

namespace vorbask {
namespace {

uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t LoadBigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void Compress(uint32_t state[8], const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choose + kSha256RoundConstants[i] + w[i];
    const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void Sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) Compress(state, blocks + i * kSha256Block);
}

Sha256BlockFunction Sha256BestBlocks() noexcept {
  static const Sha256BlockFunction best = [] {
    const Sha256BlockFunction processor = Sha256BlocksOfProcessor();
    return processor != nullptr ? processor : &Sha256BlocksPortable;
  }();
  return best;
}

Sha256Stream::Sha256Stream(Sha256BlockFunction blocks) noexcept
    : blocks_(blocks != nullptr ? blocks : Sha256BestBlocks()),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      pending_{} {
  static_assert(kBlock == kSha256Block);
}

void Sha256Stream::Add(const uint8_t* data, size_t length) noexcept {
  length_ += length;
  if (pendingLength_ > 0) {
    const size_t taken = std::min(length, kBlock - pendingLength_);
    std::memcpy(pending_ + pendingLength_, data, taken);
    pendingLength_ += taken;
    data += taken;
    length -= taken;
    if (pendingLength_ < kBlock) return;
    blocks_(state_, pending_, 1);
    pendingLength_ = 0;
  }
  // Whole blocks are read in place.
  const size_t whole = length / kBlock;
  if (whole > 0) blocks_(state_, data, whole);
  pendingLength_ = length - whole * kBlock;
  if (pendingLength_ > 0) std::memcpy(pending_, data + whole * kBlock, pendingLength_);
}

Sha256Digest Sha256Stream::Finish() noexcept {
  // The rest, the one bit, the zeros and the length: one block or two.
  uint8_t tail[2 * kBlock] = {};
  std::memcpy(tail, pending_, pendingLength_);
  tail[pendingLength_] = 0x80;
  const size_t tailLength = pendingLength_ + 1 + 8 <= kBlock ? kBlock : 2 * kBlock;
  const uint64_t bits = length_ * 8;
  for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  blocks_(state_, tail, tailLength / kBlock);
  Sha256Digest digest{};
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (24 - 8 * k));
  }
  return digest;
}

Sha256Digest Sha256Using(Sha256BlockFunction blocks, const uint8_t* data, size_t length) noexcept {
  Sha256Stream stream(blocks);
  stream.Add(data, length);
  return stream.Finish();
}

Sha256Digest Sha256(const uint8_t* data, size_t length) noexcept {
  return Sha256Using(nullptr, data, length);
}

}  // namespace vorbask
