#ifndef VORBASK_LIBRARY_RC4_H_
#define VORBASK_LIBRARY_RC4_H_

#include <cstdint>

namespace vorbask {

// RC4 state: a permutation of the 256 byte values and the two indices. The
// keystream continues across calls on one state.
struct Rc4State {
  uint8_t s[256];
  uint8_t x;
  uint8_t y;
};

// Standard key schedule; key byte i mod keyLength at step i.
void Rc4Init(Rc4State* state, const uint8_t* key, uint32_t keyLength) noexcept;

// output[i] = input[i] XOR keystream byte i. Nothing happens for a null input
// or output or a length of 0 or less.
void Rc4Crypt(Rc4State* state, const uint8_t* input, uint8_t* output, int32_t length) noexcept;

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_RC4_H_
