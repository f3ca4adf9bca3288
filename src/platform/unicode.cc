/*
 * Decodes one code point at a time from UTF-8 or UTF-16, advancing the caller's index past the
 * units used, and encodes a code point into either form, returning the unit count;
 * text_conversion.cc pairs a decoder with an encoder to convert between the two. Ill-formed input
 * yields U+FFFD after consuming the longest prefix that could have begun a valid sequence.
 */
#include "platform/unicode.h"

#include <cstdint>

#include "base/assertion.h"

namespace vorbask::platform {

char32_t DecodeUtf8(const unsigned char* text, size_t size, size_t* at) noexcept {
  VORBASK_ASSERT(*at < size);
  const unsigned char lead = text[(*at)++];
  if (lead < 0x80) return lead;
  int extra;
  char32_t code;
  // Narrowed for the first continuation after E0, ED, F0 and F4, then reset to 80..BF for the
  // rest.
  unsigned char low = 0x80;  // bounds of the first continuation byte
  unsigned char high = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they fall to the else branch with
  // F5..FF and stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    code = lead & 0x0F;
    // E0 80 80 would be an overlong form of U+0000.
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacementCharacter;
  }
  for (int k = 0; k < extra; ++k) {
    // The failing byte is not consumed and starts the next decode: E2 82 41 gives U+FFFD for E2
    // 82, then 'A'.
    if (*at >= size || text[*at] < low || text[*at] > high) return kReplacementCharacter;
    // C3 A9: code starts at 3, then 3 << 6 | 0x29 = 0xE9, U+00E9.
    code = code << 6 | (text[(*at)++] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return code;
}

char32_t DecodeUtf16(const char16_t* text, size_t size, size_t* at) noexcept {
  VORBASK_ASSERT(*at < size);
  const char16_t unit = text[(*at)++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (unit <= 0xDBFF && *at < size && text[*at] >= 0xDC00 && text[*at] <= 0xDFFF) {
    const char32_t low = text[(*at)++];
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
  }
  // A lone low surrogate or an unpaired high one consumes just that one unit.
  return kReplacementCharacter;
}

int EncodeUtf8(char32_t code, char* out) noexcept {
  VORBASK_ASSERT(code <= 0x10FFFF);
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  // The assert keeps code at or below 0x10FFFF, so this lead byte is at most F4.
  out[0] = static_cast<char>(0xF0 | code >> 18);
  out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

int EncodeUtf16(char32_t code, char16_t* out) noexcept {
  VORBASK_ASSERT(code <= 0x10FFFF);
  if (code < 0x10000) {
    out[0] = static_cast<char16_t>(code);
    return 1;
  }
  // 0x1F600 - 0x10000 = 0xF600: the top ten bits 0x3D give D83D, the low ten bits 0x200 give DE00.
  code -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (code >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  return 2;
}

}  // namespace vorbask::platform
