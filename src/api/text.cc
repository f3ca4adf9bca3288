#include "api/text.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/assertion.h"
#include "platform/platform.h"

namespace vorbask {
namespace {
// Spare positions beyond the input's length in every conversion buffer.
constexpr size_t kSpare = 16;

// Whether a text of length units, with the spare positions, can be handed to
// the converters, which count in int32_t.
bool FitsConverter(size_t length) noexcept { return length <= INT32_MAX - kSpare; }
}  // namespace

std::string WideToAnsi(const char16_t* text) {
  if (text == nullptr) return {};
  const size_t length = std::char_traits<char16_t>::length(text);
  if (!FitsConverter(length)) return {};
  size_t capacity = length + kSpare;
  // A double-byte code page may need more than that; ask for the exact size
  // rather than cut the text.
  const int32_t needed = platform::Utf16ToAnsi(text, -1, nullptr, 0);
  capacity = std::max(capacity, static_cast<size_t>(std::max(needed, 0)));
  auto buffer = std::make_unique<char[]>(capacity);
  const int32_t written =
      platform::Utf16ToAnsi(text, -1, buffer.get(), static_cast<int32_t>(capacity));
  if (written <= 0) return {};
  // Only the bytes the converter wrote count, up to the first NUL.
  const auto end = std::find(buffer.get(), buffer.get() + written, '\0');
  return std::string(buffer.get(), end);
}

size_t WideCapacity(size_t ansiLength) noexcept { return ansiLength + kSpare; }

const char16_t* AnsiToWideInto(const char* text, char16_t* buffer, size_t capacity) noexcept {
  VORBASK_ASSERT(capacity >= 1);
  buffer[0] = u'\0';
  if (text == nullptr) return buffer;
  const size_t length = std::char_traits<char>::length(text);
  VORBASK_ASSERT(capacity >= WideCapacity(length));
  if (!FitsConverter(length)) return buffer;
  const int32_t written = platform::AnsiToUtf16(
      text, -1, buffer, static_cast<int32_t>(std::min<size_t>(capacity, INT32_MAX)));
  // The terminator is converted too: the text ends at the first NUL that
  // the converter wrote. Without one nothing usable was written.
  if (written <= 0 || std::find(buffer, buffer + written, u'\0') == buffer + written) {
    buffer[0] = u'\0';
  }
  return buffer;
}

std::u16string AnsiToWide(const char* text) {
  if (text == nullptr) return {};
  const size_t length = std::char_traits<char>::length(text);
  if (!FitsConverter(length)) return {};
  const size_t capacity = WideCapacity(length);
  auto buffer = std::make_unique<char16_t[]>(capacity);
  return AnsiToWideInto(text, buffer.get(), capacity);
}

}  // namespace vorbask
