// Matching keeps one backtrack point, at the last '*' met: when the rest of
// the pattern fails, that star takes one more character and the rest is tried
// again. This is enough because a later star can always take over what an
// earlier one would have taken, so the match runs in O(pattern x text) steps
// at worst, with no recursion.
#include "scanner/glob.h"

#include <cstddef>

namespace vorbask::tool {
namespace {

char Fold(char c, bool foldCase) {
  return foldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the UTF-8 sequence that starts text[at] (1 for a stray
// byte), within text.
size_t CharacterLength(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// Matches the bracket expression at pattern[at] ('[' there) against c.
// *end receives the position after its ']'; false when it has none (then
// the '[' is an ordinary character).
bool Bracket(std::string_view pattern, size_t at, char c, bool foldCase, bool* matched,
             size_t* end) {
  size_t i = at + 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    char low = pattern[i] == '\\' && i + 1 < pattern.size() ? pattern[++i] : pattern[i];
    ++i;
    char high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = pattern[i + 1] == '\\' && i + 2 < pattern.size() ? pattern[i + 2] : pattern[i + 1];
      i += pattern[i + 1] == '\\' ? 3 : 2;
    }
    const char folded = Fold(c, foldCase);
    found = found || (Fold(low, foldCase) <= folded && folded <= Fold(high, foldCase)) ||
            (low <= c && c <= high);
  }
  if (i >= pattern.size()) return false;
  *matched = found != negated;
  *end = i + 1;
  return true;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text, bool foldCase) {
  size_t p = 0;
  size_t t = 0;
  size_t starP = std::string_view::npos;  // after the last '*'
  size_t starT = 0;                       // where that star's run ends so far
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        starP = ++p;
        starT = t;
        continue;
      }
      if (c == '?') {
        ++p;
        t += CharacterLength(text, t);
        continue;
      }
      bool matched = false;
      size_t end = 0;
      if (c == '[' && Bracket(pattern, p, text[t], foldCase, &matched, &end)) {
        if (matched) {
          p = end;
          t += CharacterLength(text, t);
          continue;
        }
      } else {
        const char literal = c == '\\' && p + 1 < pattern.size() ? pattern[p + 1] : c;
        if (Fold(literal, foldCase) == Fold(text[t], foldCase)) {
          p += c == '\\' && p + 1 < pattern.size() ? 2 : 1;
          ++t;
          continue;
        }
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorbask::tool
