// ANSI code page <-> UTF-16. On Windows the system converter does the work.
// Elsewhere the ANSI code page is UTF-8, converted here: an invalid or
// truncated UTF-8 sequence and a lone surrogate each become U+FFFD, as the
// Windows converter does without MB_ERR_INVALID_CHARS.
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstddef>

namespace vorbask::platform {

#if defined(_WIN32)

int32_t AnsiToUtf16(const char* source, int32_t sourceLength, char16_t* destination,
                    int32_t capacity) noexcept {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return MultiByteToWideChar(CP_ACP, 0, source, sourceLength,
                             reinterpret_cast<wchar_t*>(destination), capacity);
}

int32_t Utf16ToAnsi(const char16_t* source, int32_t sourceLength, char* destination,
                    int32_t capacity) noexcept {
  return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(source), sourceLength,
                             destination, capacity, nullptr, nullptr);
}

#else

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of a NUL-terminated run, terminator included.
template <typename Char>
int64_t TerminatedLength(const Char* text) {
  int64_t n = 0;
  while (text[n] != 0) ++n;
  return n + 1;
}

// Decodes one UTF-8 sequence at s[i] (i < n), advancing i. Follows the
// "maximal subpart" rule: a broken sequence yields one U+FFFD for the bytes
// that could have begun a valid one.
char32_t DecodeUtf8(const unsigned char* s, int64_t n, int64_t& i) {
  const unsigned char lead = s[i++];
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= n || s[i] < lo || s[i] > hi) return kReplacement;
    cp = cp << 6 | (s[i++] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

char32_t DecodeUtf16(const char16_t* s, int64_t n, int64_t& i) {
  const char16_t unit = s[i++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (s[i++] - 0xDC00);
  }
  return kReplacement;
}

int EncodeUtf16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

int EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The common driver: decode every code point of the source, encode it, and
// either count (capacity 0) or write, failing when the output does not fit.
template <typename In, typename Out, typename Decode, typename Encode>
int32_t Convert(const In* source, int32_t sourceLength, Out* destination, int32_t capacity,
                Decode decode, Encode encode) {
  if (source == nullptr || sourceLength == 0 || sourceLength < -1 || capacity < 0 ||
      (capacity > 0 && destination == nullptr)) {
    return 0;
  }
  const int64_t n = sourceLength == -1 ? TerminatedLength(source) : sourceLength;
  int64_t written = 0;
  Out unit[4];
  for (int64_t i = 0; i < n;) {
    const int count = encode(decode(source, n, i), unit);
    if (capacity > 0) {
      if (written + count > capacity) return 0;
      for (int k = 0; k < count; ++k) destination[written + k] = unit[k];
    }
    written += count;
    if (written > INT32_MAX - 4) return 0;
  }
  return static_cast<int32_t>(written);
}

}  // namespace

int32_t AnsiToUtf16(const char* source, int32_t sourceLength, char16_t* destination,
                    int32_t capacity) noexcept {
  return Convert(reinterpret_cast<const unsigned char*>(source), sourceLength, destination,
                 capacity, DecodeUtf8, EncodeUtf16);
}

int32_t Utf16ToAnsi(const char16_t* source, int32_t sourceLength, char* destination,
                    int32_t capacity) noexcept {
  return Convert(source, sourceLength, destination, capacity, DecodeUtf16, EncodeUtf8);
}

#endif

}  // namespace vorbask::platform
