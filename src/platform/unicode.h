// UTF-8 and UTF-16, one code point at a time. Decoding never fails: input that
// the Unicode standard calls ill-formed (stray continuation bytes, overlong
// forms, encoded surrogates, values above U+10FFFF, lone surrogates in UTF-16)
// decodes as U+FFFD, one per "maximal subpart" as the standard recommends:
// the longest prefix that could have begun a valid sequence, at least one unit.
// This is also what the Windows converters do without MB_ERR_INVALID_CHARS.
#ifndef VORBASK_PLATFORM_UNICODE_H_
#define VORBASK_PLATFORM_UNICODE_H_

#include <cstddef>

namespace vorbask::platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The most units one code point takes in each form.
inline constexpr int kMaxUtf8Bytes = 4;
inline constexpr int kMaxUtf16Units = 2;

// Decode the code point that starts at text[*at] (*at < size) and advance *at
// past the units it used.
char32_t DecodeUtf8(const unsigned char* text, size_t size, size_t* at) noexcept;
char32_t DecodeUtf16(const char16_t* text, size_t size, size_t* at) noexcept;

// Encode a code point that is not a surrogate and not above U+10FFFF; the
// result is the number of units written.
int EncodeUtf8(char32_t code, char* out) noexcept;
int EncodeUtf16(char32_t code, char16_t* out) noexcept;

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_UNICODE_H_
