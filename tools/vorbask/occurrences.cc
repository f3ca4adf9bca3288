#include "tools/vorbask/occurrences.h"

#include <algorithm>
#include <set>
#include <utility>

#include "matcher/fold_table.h"

namespace vorbask::tool {
namespace {

// Records the occurrences that the engine's matcher reports. A hit carries
// the signature's index, not which of its forms matched: the form is told
// from the bytes at the hit (the byte form matches there, folded as the
// matcher folds unless the signature wants exact case; otherwise it was the
// UTF-16 form). Where both forms start at one offset the matcher reports two
// hits there; the second is the UTF-16 one.
struct OccurrenceCollector {
  const SignatureLibrary* library;
  std::span<const uint8_t> data;
  std::vector<SignatureOccurrences> found;
  std::set<std::pair<int32_t, int32_t>> byteHits;  // (index, offset), for UTF-16 signatures

  bool ByteFormAt(const SignatureRecord& s, int32_t offset) const {
    if (static_cast<uint64_t>(offset) + s.patternLength > data.size()) return false;
    const bool exact = (s.flags & SIG_FLAG_MATCH_CASE) != 0;
    for (uint32_t i = 0; i < s.patternLength; ++i) {
      const uint8_t a = data[static_cast<size_t>(offset) + i];
      const uint8_t b = s.pattern[i];
      if (exact ? a != b : UpperFoldTable[a] != UpperFoldTable[b]) return false;
    }
    return true;
  }

  static void OnHit(int32_t offset, int32_t index, void* user) {
    auto* self = static_cast<OccurrenceCollector*>(user);
    const SignatureRecord& s = self->library->signatures[static_cast<size_t>(index)];
    bool utf16 = !self->ByteFormAt(s, offset);
    if (!utf16 && (s.flags & SIG_FLAG_UTF16) != 0) {
      utf16 = !self->byteHits.insert({index, offset}).second;
    }
    SignatureOccurrences& o = self->found[static_cast<size_t>(index)];
    ++o.count;
    // Keep the smallest offsets, in order: the matcher reports short patterns
    // before long ones, so its order is not the offsets' order.
    auto& first = o.first;
    if (first.size() == kListedOccurrences && offset >= first.back().offset) return;
    const auto at = std::upper_bound(
        first.begin(), first.end(), offset,
        [](int64_t value, const auto& occurrence) { return value < occurrence.offset; });
    first.insert(at, {offset, utf16});
    if (first.size() > kListedOccurrences) first.pop_back();
  }
};

}  // namespace

std::vector<SignatureOccurrences> FindOccurrences(ScanEngine* engine,
                                                  std::span<const uint8_t> data) {
  OccurrenceCollector collector{engine->library, data, {}, {}};
  collector.found.resize(engine->library->signatures.size());
  PatternMatcherSearch(engine->tables->matcher.get(), data.data(),
                       static_cast<int32_t>(data.size()), OccurrenceCollector::OnHit, &collector);
  return std::move(collector.found);
}

}  // namespace vorbask::tool
