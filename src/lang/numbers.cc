// std::from_chars and std::to_chars give correctly rounded reads and the
// shortest exact writes, independent of the locale; hexadecimal integers are
// converted through their integer value so that 0x10 reads as sixteen.
#include "lang/numbers.h"

#include <charconv>
#include <system_error>

namespace vorbask::lang {
namespace {

// At least one character must follow 0x. A bare "0x" is therefore parsed as decimal, where
// from_chars stops at 'x' and the text is rejected.
bool IsHexPrefix(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

template <typename Real>
std::optional<Real> ParseReal(std::string_view text) {
  // The sign is split off only to spot a hexadecimal magnitude, which from_chars in general format
  // does not read; -0x10 becomes -16. Decimal text goes to from_chars whole, minus sign included.
  // Trailing characters and out-of-range values give nullopt.
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view magnitude = negative ? text.substr(1) : text;
  if (IsHexPrefix(magnitude)) {
    const std::optional<uint64_t> integer = ParseUnsigned(magnitude);
    if (!integer) return std::nullopt;
    const auto value = static_cast<Real>(*integer);
    return negative ? -value : value;
  }
  Real value{};
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

template <typename Real>
std::string FormatReal(Real value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back to the same value.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// Overflow past 64 bits gives nullopt through from_chars' error code, and so does any unread
// character, such as a sign.
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
  int base = 10;
  if (IsHexPrefix(text)) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsIntegerSyntax(std::string_view text) {
  // Hexadecimal is tested first because its digits include E: "0x1E" is an integer.
  if (IsHexPrefix(text)) return true;
  return text.find_first_of(".eE") == std::string_view::npos;
}

std::optional<double> ParseDouble(std::string_view text) { return ParseReal<double>(text); }
std::optional<float> ParseFloat(std::string_view text) { return ParseReal<float>(text); }

std::string FormatShortest(double value) { return FormatReal(value); }
std::string FormatShortest(float value) { return FormatReal(value); }

std::string FormatHex(uint64_t value, int digits) {
  std::string text;
  // The do-while writes at least one digit, so zero gives "0x0". Leading zeros pad to `digits`
  // digits: FormatHex(0x1A, 4) gives "0x001A".
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
    --digits;
  } while (value != 0 || digits > 0);
  return "0x" + text;
}

}  // namespace vorbask::lang
