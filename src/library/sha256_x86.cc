// The SHA-256 block function on the x86 SHA instructions (Intel's SHA
// extensions), for 32- and 64-bit x86.
//
// The state is held in two registers in the order the round instruction
// takes it: ABEF (a in the top lane, f in the bottom) and CDGH. Each
// SHA256RNDS2 does two rounds from ABEF, CDGH and the two words W[i] + K[i]
// in the low lanes of its third operand, and yields the new ABEF; the old
// ABEF is the new CDGH. Four rounds take one group of four message words:
// two round instructions, the second on the group's upper half.
//
// The message schedule, W[i] = s1(W[i-2]) + W[i-7] + s0(W[i-15]) + W[i-16],
// is computed four words at a time from the four groups before it:
// SHA256MSG1 adds s0 of the next word to each of the oldest group's words,
// the W[i-7] terms are the middle of the two latest groups (one byte
// alignment across them), and SHA256MSG2 adds the s1 terms, which for the
// upper two words depend on the lower two it has just made.
//
// The byte shuffle and the alignment are SSSE3, the blend SSE4.1; every
// processor with the SHA instructions has both, and the check asks for all
// three.
#include "library/sha256_blocks.h"

#if VORBASK_SHA256_X86
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vorbask {

#if VORBASK_SHA256_X86
namespace {

#define VORBASK_TARGET_SHA __attribute__((target("sha,sse4.1,ssse3")))

// Whether the processor has SSSE3, SSE4.1 and the SHA instructions
// (leaf 1: ECX bits 9 and 19; leaf 7, subleaf 0: EBX bit 29). They use only
// the 128-bit registers, which every x86 operating system saves.
bool ProcessorHasSha() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// The next four message words from the four groups before them (oldest
// first).
VORBASK_TARGET_SHA inline __m128i NextWords(__m128i oldest, __m128i second, __m128i third,
                                            __m128i latest) {
  const __m128i withS0 = _mm_sha256msg1_epu32(oldest, second);
  const __m128i withW7 = _mm_add_epi32(withS0, _mm_alignr_epi8(latest, third, 4));
  return _mm_sha256msg2_epu32(withW7, latest);
}

// Four rounds with the message words w and round constants from
// kSha256RoundConstants[first].
VORBASK_TARGET_SHA inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int first) {
  const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + first));
  const __m128i wk = _mm_add_epi32(w, k);
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

VORBASK_TARGET_SHA void BlocksSha(uint32_t state[8], const uint8_t* blocks, size_t count) {
  // Each 32-bit word of the block is big-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // a b c d and e f g h (lane 0 first) into ABEF and CDGH (lane 0 = f, h).
  const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(state)), 0xB1);
  const __m128i hgfe =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

  for (size_t b = 0; b < count; ++b) {
    const uint8_t* block = blocks + b * kSha256Block;
    const __m128i abefIn = abef, cdghIn = cdgh;
    __m128i w[4];
    for (int g = 0; g < 4; ++g) {
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)),
                              byteSwap);
    }
    // Sixteen groups of four rounds; group g + 4's words replace group g's.
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      FourRounds(abef, cdgh, w[g & 3], 4 * g);
      if (g < 12) w[g & 3] = NextWords(w[g & 3], w[(g + 1) & 3], w[(g + 2) & 3], w[(g + 3) & 3]);
    }
    abef = _mm_add_epi32(abef, abefIn);
    cdgh = _mm_add_epi32(cdgh, cdghIn);
  }

  // Back to a b c d and e f g h.
  const __m128i abef0 = _mm_shuffle_epi32(abef, 0x1B);  // a b e f
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);   // g h c d
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef0, ghcd, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abef0, 8));
}

}  // namespace

Sha256BlockFunction Sha256BlocksOfProcessor() noexcept {
  static const bool has = ProcessorHasSha();
  return has ? &BlocksSha : nullptr;
}

#else

Sha256BlockFunction Sha256BlocksOfProcessor() noexcept { return nullptr; }

#endif

}  // namespace vorbask
