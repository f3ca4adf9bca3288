// Closeness is the optimal string alignment distance (Levenshtein's edits
// plus the swap of two neighbouring letters, the commonest typing mistake),
// computed on the words with case, hyphens and underscores ignored, so that
// a word that differs only in those is at distance 0. A word of n characters
// tolerates n / 4 mistakes, at least one from three characters on, at most
// three: "a" suggests nothing, "utf" gets one mistake, "reportabel" two.
#include "lang/suggestion.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace vorbask::lang {
namespace {

constexpr size_t kMostMistakes = 3;

std::string Normalized(std::string_view word) {
  std::string out;
  for (const char c : word) {
    if (c == '-' || c == '_') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

size_t ToleratedMistakes(size_t length) {
  if (length < 3) return 0;
  return std::clamp<size_t>(length / 4, 1, kMostMistakes);
}

// Optimal string alignment distance between a and b, with three rows.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

std::string_view ClosestWord(std::string_view typed, std::span<const std::string_view> candidates) {
  const std::string wanted = Normalized(typed);
  const size_t tolerated = ToleratedMistakes(wanted.size());
  std::string_view best;
  size_t bestDistance = std::numeric_limits<size_t>::max();
  for (const std::string_view candidate : candidates) {
    if (candidate == typed) continue;
    const std::string normalized = Normalized(candidate);
    // Words whose lengths differ by more than the tolerance cannot be close.
    const size_t gap = normalized.size() > wanted.size() ? normalized.size() - wanted.size()
                                                         : wanted.size() - normalized.size();
    if (gap > tolerated) continue;
    const size_t distance = Distance(wanted, normalized);
    if (distance <= tolerated && distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view typed, std::span<const std::string_view> candidates) {
  const std::string_view closest = ClosestWord(typed, candidates);
  return closest.empty() ? "" : ": did you mean '" + std::string(closest) + "'?";
}

}  // namespace vorbask::lang
