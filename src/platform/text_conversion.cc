// ANSI code page <-> UTF-16. On Windows the system converter does the work.
// Elsewhere the ANSI code page is UTF-8, converted here: an invalid or
// truncated UTF-8 sequence and a lone surrogate each become U+FFFD, as the
// Windows converter does without MB_ERR_INVALID_CHARS.
#include "platform/platform.h"
#include "platform/unicode.h"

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

// Length of a NUL-terminated run, terminator included.
template <typename Char>
size_t TerminatedLength(const Char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n + 1;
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
  const size_t n =
      sourceLength == -1 ? TerminatedLength(source) : static_cast<size_t>(sourceLength);
  int64_t written = 0;
  Out unit[kMaxUtf8Bytes];
  for (size_t i = 0; i < n;) {
    const int count = encode(decode(source, n, &i), unit);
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
