// Reading and writing the numbers of the rule language exactly: integers in
// decimal or hexadecimal, and decimal fractions that read back to the very
// same float or double.
#ifndef VORBASK_LANG_NUMBERS_H_
#define VORBASK_LANG_NUMBERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorbask::lang {

// An unsigned integer written as decimal digits or 0x and hex digits;
// nullopt when the text is anything else or the value exceeds 64 bits.
std::optional<uint64_t> ParseUnsigned(std::string_view text);

// Whether text is written as an integer (no fraction, no exponent).
bool IsIntegerSyntax(std::string_view text);

// The nearest double or float to a decimal text (an optional '-', digits,
// optional fraction and exponent, or a hexadecimal integer); nullopt when it
// is out of range.
std::optional<double> ParseDouble(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);

// The shortest decimal text that reads back to exactly this finite value.
std::string FormatShortest(double value);
std::string FormatShortest(float value);

// 0x followed by the hexadecimal digits of value, at least `digits` of them.
std::string FormatHex(uint64_t value, int digits = 1);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_NUMBERS_H_
