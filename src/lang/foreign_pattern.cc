/*
 * Recognises, from the first one or two characters of a byte block's remaining text, the
 * wildcards, gaps, jumps, negations and alternatives of other pattern languages. It then builds an
 * error that names the construct and says how to get the same effect with separate signatures
 * joined in a rule: 'or' for alternatives, and splitting plus 'and' for the rest.
 */
#include "lang/foreign_pattern.h"

#include <cctype>

namespace vorbask::lang {
namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Returns '\0' past the end, so an empty or one-character rest is checked without reading out of
// bounds.
char At(std::string_view text, size_t i) { return i < text.size() ? text[i] : '\0'; }

constexpr char kSplitAdvice[] =
    " is not supported: the library format has no wildcards; split the pattern there into "
    "signatures and combine them in a rule ('a and b')";
constexpr char kAlternativeAdvice[] =
    " is not supported: write a signature for each alternative and combine them in a rule "
    "('a or b')";

// What the construct at the start of rest is called; empty when it is none.
std::string_view Construct(std::string_view rest) {
  const char first = At(rest, 0);
  const char second = At(rest, 1);
  if (first == '?') {
    // A '?' followed by a hex digit is a half-byte wildcard; any other second character, including
    // the end, makes it a wildcard byte.
    return IsHexDigit(second) ? "a half-byte wildcard (?D)" : "a wildcard byte (?\?)";
  }
  if (IsHexDigit(first) && second == '?') return "a half-byte wildcard (4?)";
  if (first == '*') return "a gap of any length (*)";
  if (first == '[') return "a jump ([2-4])";
  if (first == '~') return "a negated byte (~00)";
  if (first == '(' || first == '|') return "a choice of alternatives ((AA|BB))";
  return {};
}

}  // namespace

std::optional<std::string> ForeignPatternMessage(std::string_view rest) {
  const std::string_view construct = Construct(rest);
  if (construct.empty()) return std::nullopt;
  // The choice is detected by the start of its description, so that string and this prefix must
  // stay in step.
  const bool choice = construct.starts_with("a choice");
  return "in a byte block, " + std::string(construct) +
         (choice ? kAlternativeAdvice : kSplitAdvice);
}

}  // namespace vorbask::lang
