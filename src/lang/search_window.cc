// The census asks the scan engine's own registration which patterns it
// makes of the signatures, into a matcher whose index is never built (that
// would cost two tables of 2^20 entries), and reads the lengths and the
// window off the matcher's pattern list.
//
// The warning looks at each signature's shortest pattern of 3 bytes or
// more, in increasing order, and asks how far the window would grow without
// the first k of them, for k up to "a few" (at most 5, and at most a tenth of
// those signatures): when a window shorter than kShortWindow at least
// doubles, those k are named.
#include "lang/search_window.h"

#include <algorithm>

#include "matcher/pattern_index.h"
#include "rules/scan_engine.h"

namespace vorbask::lang {
namespace {

constexpr size_t kMostNamed = 5;
constexpr size_t kNamedShare = 10;  // at most one signature in ten
constexpr uint32_t kShortWindow = 32;
constexpr uint32_t kGrowth = 2;

uint32_t Window(uint32_t shortestLong) {
  return std::min(shortestLong, static_cast<uint32_t>(kMaxWindowLength));
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Lengths from..to as "3 bytes", "8-15 bytes", "256 bytes or more".
struct LengthBand {
  uint32_t from;
  uint32_t to;
};
constexpr LengthBand kBands[] = {{1, 1},    {2, 2},     {3, 3},           {4, 4},   {5, 5},
                                 {6, 6},    {7, 7},     {8, 15},          {16, 31}, {32, 63},
                                 {64, 127}, {128, 255}, {256, UINT32_MAX}};

std::string BandText(const LengthBand& band) {
  if (band.from == band.to) return Bytes(band.from);
  if (band.to == UINT32_MAX) return Bytes(band.from) + " or more";
  return std::to_string(band.from) + "-" + std::to_string(band.to) + " bytes";
}

// The signatures' patterns and flags as a catalogue, in source order.
SignatureLibrary RecordsOf(const std::vector<SignatureDecl>& signatures) {
  SignatureLibrary records;
  records.signatures.reserve(signatures.size());
  for (const SignatureDecl& signature : signatures) {
    records.AddSignature({.flags = signature.flags,
                          .pattern = {signature.pattern.data(), signature.pattern.size()},
                          .aux = {}});
  }
  return records;
}

std::string Describe(const SignatureDecl& s, uint32_t shortestLong) {
  std::string text = s.name.empty() ? std::to_string(s.id) : "'" + s.name + "'";
  text += " (" + Bytes(shortestLong);
  if (shortestLong != s.pattern.size()) text += " in UTF-16";
  return text + ")";
}

std::string NameList(const std::vector<SignatureDecl>& signatures, const std::vector<size_t>& named,
                     const PatternCensus& census) {
  std::string text = named.size() == 1 ? "signature " : "signatures ";
  for (size_t k = 0; k < named.size(); ++k) {
    if (k > 0) text += k + 1 == named.size() ? " and " : ", ";
    text += Describe(signatures[named[k]], census.shortestLong[named[k]]);
  }
  return text;
}

}  // namespace

std::optional<PatternCensus> TakePatternCensus(const SignatureLibrary& library) {
  const PatternMatcherPtr matcher(PatternMatcherCreate());
  if (matcher == nullptr || matcher->index == nullptr) return std::nullopt;
  if (!ScanEngineRegisterSignatures(matcher.get(), library)) return std::nullopt;
  PatternCensus census;
  census.shortestLong.assign(library.signatures.size(), 0);
  const PatternIndex& index = *matcher->index;
  PatternIndexForEach(index, [&census](const PatternEntry& entry) {
    const auto length = static_cast<uint32_t>(entry.length);
    ++census.patternsByLength[length];
    if (entry.length <= kLongestShortPattern) return;
    uint32_t& shortest = census.shortestLong[static_cast<size_t>(SignatureOfHitValue(entry.value))];
    shortest = shortest == 0 ? length : std::min(shortest, length);
  });
  if (index.longCount > 0) census.window = static_cast<uint32_t>(index.windowLength);
  return census;
}

std::string DescribePatternCensus(const PatternCensus& census) {
  std::string text = "search window: ";
  text += census.window == 0
              ? "none (no pattern of 3 bytes or more)"
              : Bytes(census.window) + " (the shortest pattern of 3 bytes or more; at most 256)";
  text += "\npatterns by length:";
  if (census.patternsByLength.empty()) text += " none";
  const char* separator = " ";
  for (const LengthBand& band : kBands) {
    uint64_t count = 0;
    for (auto it = census.patternsByLength.lower_bound(band.from);
         it != census.patternsByLength.end() && it->first <= band.to; ++it) {
      count += it->second;
    }
    if (count == 0) continue;
    text += separator + BandText(band) + ": " + std::to_string(count);
    separator = ", ";
  }
  return text + "\n";
}

void WarnAboutSearchWindow(const std::vector<SignatureDecl>& signatures, Diagnostics& diagnostics) {
  const std::optional<PatternCensus> census = TakePatternCensus(RecordsOf(signatures));
  if (!census || census->window == 0 || census->window >= kShortWindow) return;
  std::vector<size_t> order;
  for (size_t i = 0; i < signatures.size(); ++i) {
    if (census->shortestLong[i] != 0) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return census->shortestLong[a] < census->shortestLong[b];
  });
  const size_t few = std::min(kMostNamed, std::max<size_t>(1, order.size() / kNamedShare));
  for (size_t k = 1; k <= few && k < order.size(); ++k) {
    const uint32_t without = Window(census->shortestLong[order[k]]);
    if (without < kGrowth * census->window) continue;
    const std::vector<size_t> named(order.begin(), order.begin() + static_cast<ptrdiff_t>(k));
    diagnostics.Warning(
        signatures[named[0]].patternAt,
        NameList(signatures, named, *census) + (k == 1 ? " makes" : " make") +
            " the search window of every scan " + Bytes(census->window) + "; without " +
            (k == 1 ? "it" : "them") + " it would be " + Bytes(without) +
            " (the window is the shortest pattern of 3 bytes or more, and the longer it is, "
            "the faster a scan)",
        WarningKind::kSearchWindow);
    return;
  }
}

}  // namespace vorbask::lang
