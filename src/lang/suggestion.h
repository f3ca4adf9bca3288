// "Did you mean ...?": the word of the language, or the name, that a
// mistyped word most likely stands for.
#ifndef VORBASK_LANG_SUGGESTION_H_
#define VORBASK_LANG_SUGGESTION_H_

#include <span>
#include <string>
#include <string_view>

namespace vorbask::lang {

// The candidate closest to typed, or "" when none is close enough to
// suggest: the same word but for case, hyphens and underscores (utf-16 for
// utf16), or one a few typing mistakes away (a letter left out, added,
// changed, or two letters swapped), fewer for short words. Ties go to the
// earlier candidate.
std::string_view ClosestWord(std::string_view typed, std::span<const std::string_view> candidates);

// ": did you mean 'closest'?" to end a message with, or "".
std::string DidYouMean(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_SUGGESTION_H_
