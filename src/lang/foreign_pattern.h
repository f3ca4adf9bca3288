// Pattern syntax of other signature languages that a byte block may be
// given: wildcards, jumps, alternatives. The library format stores plain
// byte strings, so none of it can be compiled; the lexer names what was
// written and what to do instead.
#ifndef VORBASK_LANG_FOREIGN_PATTERN_H_
#define VORBASK_LANG_FOREIGN_PATTERN_H_

#include <optional>
#include <string>
#include <string_view>

namespace vorbask::lang {

// When rest (the text of a byte block from where two hex digits were
// expected) starts with such syntax, the message for it; else nullopt.
std::optional<std::string> ForeignPatternMessage(std::string_view rest);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_FOREIGN_PATTERN_H_
