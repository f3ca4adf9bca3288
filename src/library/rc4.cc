// The RC4 stream cipher: the standard key schedule and keystream.
#include "library/rc4.h"

#include <cstring>
#include <utility>

namespace vorbask {

void Rc4Init(Rc4State* state, const uint8_t* key, uint32_t keyLength) noexcept {
  for (int i = 0; i < 256; ++i) state->s[i] = static_cast<uint8_t>(i);
  state->x = 0;
  state->y = 0;
  if (key == nullptr || keyLength == 0) return;
  uint8_t j = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + state->s[i] + key[i % keyLength]);
    std::swap(state->s[i], state->s[j]);
  }
}

void Rc4Crypt(Rc4State* state, const uint8_t* input, uint8_t* output, int32_t length) noexcept {
  if (input == nullptr || output == nullptr || length <= 0) return;
  // The permutation is worked on in a local copy: the output bytes cannot
  // alias it there, so the compiler need not reload it after every store.
  uint8_t s[sizeof state->s];
  std::memcpy(s, state->s, sizeof s);
  uint8_t x = state->x;
  uint8_t y = state->y;
  for (int32_t i = 0; i < length; ++i) {
    x = static_cast<uint8_t>(x + 1);
    const uint8_t sx = s[x];
    y = static_cast<uint8_t>(y + sx);
    const uint8_t sy = s[y];
    s[x] = sy;
    s[y] = sx;
    output[i] = input[i] ^ s[static_cast<uint8_t>(sx + sy)];
  }
  std::memcpy(state->s, s, sizeof s);
  state->x = x;
  state->y = y;
}

}  // namespace vorbask
