#include "api/text.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace vorbask {
namespace {
// Spare positions beyond the input's length in every conversion buffer.
constexpr size_t kSpare = 16;
}  // namespace

std::string WideToAnsi(const char16_t* text) {
  if (text == nullptr) return {};
  const size_t length = std::char_traits<char16_t>::length(text);
  if (length > INT32_MAX - kSpare) return {};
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

std::u16string AnsiToWide(const char* text) {
  if (text == nullptr) return {};
  const size_t length = std::char_traits<char>::length(text);
  if (length > INT32_MAX - kSpare) return {};
  const size_t capacity = length + kSpare;
  auto buffer = std::make_unique<char16_t[]>(capacity);
  const int32_t written =
      platform::AnsiToUtf16(text, -1, buffer.get(), static_cast<int32_t>(capacity));
  if (written <= 0) return {};
  const auto end = std::find(buffer.get(), buffer.get() + written, u'\0');
  return std::u16string(buffer.get(), end);
}

}  // namespace vorbask
