// The matcher against a naive search on fuzzer-chosen patterns and buffers,
// on every search path the processor runs with the filter of the long pass
// that its build chooses, and on the widest path with each filter forced
// (window, buckets, hash), whatever the set's size makes of their
// estimates: on each every hit of the
// matcher must be a hit of the naive search and none may be missing, the
// search's count must be the number of calls, and each path must give exactly
// the baseline path's hits in the same order (the order itself is checked by
// the differential unit test).
//
// Input: a count byte, then per pattern a header byte (low 6 bits: length - 1;
// bit 6: exact case; bit 7: five times that length, which reaches past the
// largest window) and its bytes; then up to eight buffers, separated by
// "|B|". A buffer's first byte says how many times (1 to 16) the rest is
// repeated, so that small inputs also make buffers that span several blocks
// of the long pass.
//
// Building a matcher's tables costs far more than a search, so one input
// searches several buffers, and the built matchers of recent pattern sets
// (one per path and forced filter) are kept for the inputs that differ only in their buffers
// (which also checks that a search leaves its matcher as it found it).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input_parts.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"
#include "matcher/pattern_matcher.h"
#include "matcher/scan_choice.h"
#include "matcher/search_path.h"

namespace {

struct Pattern {
  std::vector<uint8_t> bytes;
  bool exact;
};

using Hits = std::vector<std::pair<int32_t, int32_t>>;  // (position, value)

constexpr size_t kMaxPatterns = 48;
constexpr size_t kMaxBuffers = 8;
constexpr std::string_view kBufferSeparator = "|B|";
constexpr size_t kMaxRepeats = 16;
constexpr size_t kMaxBuffer = 1 << 17;
constexpr size_t kCachedMatchers = 32;

bool MatchesAt(const Pattern& p, const std::vector<uint8_t>& buffer, size_t at) {
  if (at + p.bytes.size() > buffer.size()) return false;
  for (size_t i = 0; i < p.bytes.size(); ++i) {
    const uint8_t a = buffer[at + i];
    const uint8_t b = p.bytes[i];
    if (p.exact ? a != b : vorbask::kUpperFoldTable[a] != vorbask::kUpperFoldTable[b]) return false;
  }
  return true;
}

Hits NaiveSearch(const std::vector<Pattern>& patterns, const std::vector<uint8_t>& buffer) {
  Hits hits;
  for (size_t at = 0; at < buffer.size(); ++at) {
    for (size_t v = 0; v < patterns.size(); ++v) {
      if (MatchesAt(patterns[v], buffer, at)) {
        hits.emplace_back(static_cast<int32_t>(at), static_cast<int32_t>(v));
      }
    }
  }
  return hits;
}

void Record(int32_t position, int32_t value, void* user) {
  static_cast<Hits*>(user)->emplace_back(position, value);
}

// Reads the patterns; *at is left on the first byte after them.
std::vector<Pattern> ReadPatterns(const uint8_t* data, size_t size, size_t* at) {
  const size_t count = data[(*at)++] % kMaxPatterns + 1;
  std::vector<Pattern> patterns;
  while (patterns.size() < count && *at < size) {
    const uint8_t header = data[(*at)++];
    size_t length = (header & 0x3F) + 1u;
    if ((header & 0x80) != 0) length *= 5;
    if (*at + length > size) break;
    patterns.push_back(
        {std::vector<uint8_t>(data + *at, data + *at + length), (header & 0x40) != 0});
    *at += length;
  }
  return patterns;
}

// A matcher of the patterns that searches on `path`, with `scan` or the
// filter its build chooses.
vorbask::PatternMatcherPtr BuildMatcher(vorbask::SearchPath path,
                                        std::optional<vorbask::LongScan> scan,
                                        const std::vector<Pattern>& patterns) {
  vorbask::PatternMatcherPtr matcher(vorbask::PatternMatcherCreate());
  if (matcher == nullptr || !vorbask::PatternIndexSetSearchPath(matcher->index, path)) {
    std::abort();
  }
  vorbask::PatternIndexForceLongScan(matcher->index, scan);
  for (size_t v = 0; v < patterns.size(); ++v) {
    const Pattern& p = patterns[v];
    if (vorbask::PatternMatcherAdd(matcher.get(), p.bytes.data(),
                                   static_cast<int32_t>(p.bytes.size()), p.exact ? 1 : 0,
                                   static_cast<int32_t>(v)) != vorbask::MatcherResult::kDone) {
      std::abort();
    }
  }
  if (vorbask::PatternMatcherPrepare(matcher.get()) != vorbask::MatcherResult::kDone) std::abort();
  return matcher;
}

// The built matchers of recent pattern sets, one per supported path (the
// baseline path first) and one per forced filter, by the input bytes that
// describe the set.
const std::vector<vorbask::PatternMatcherPtr>& CachedMatchers(
    const std::string& key, const std::vector<Pattern>& patterns) {
  static std::map<std::string, std::vector<vorbask::PatternMatcherPtr>> cache;
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  if (cache.size() >= kCachedMatchers) cache.clear();
  std::vector<vorbask::PatternMatcherPtr> matchers;
  for (const vorbask::SearchPath path : vorbask::kSearchPaths) {
    if (vorbask::SearchPathSupported(path)) {
      matchers.push_back(BuildMatcher(path, std::nullopt, patterns));
    }
  }
  for (const vorbask::LongScan scan :
       {vorbask::LongScan::kWindow, vorbask::LongScan::kBuckets, vorbask::LongScan::kHash}) {
    matchers.push_back(BuildMatcher(vorbask::BestSearchPath(), scan, patterns));
  }
  return cache.emplace(key, std::move(matchers)).first->second;
}

// The buffer of one part: its rest, repeated as its first byte says.
std::vector<uint8_t> RepeatedBuffer(const std::vector<uint8_t>& part) {
  std::vector<uint8_t> buffer;
  if (part.size() < 2) return buffer;
  const size_t repeats = part[0] % kMaxRepeats + 1;
  for (size_t r = 0; r < repeats && buffer.size() + part.size() <= kMaxBuffer; ++r) {
    buffer.insert(buffer.end(), part.begin() + 1, part.end());
  }
  return buffer;
}

// The matcher's hits on one path, in the order reported; aborts when the
// count returned is not the number of calls.
Hits Search(vorbask::PatternMatcher* matcher, const std::vector<uint8_t>& buffer) {
  Hits found;
  const int32_t result = vorbask::PatternMatcherSearch(
      matcher, buffer.data(), static_cast<int32_t>(buffer.size()), Record, &found);
  if (result != static_cast<int32_t>(found.size())) std::abort();
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  size_t at = 0;
  const std::vector<Pattern> patterns = ReadPatterns(data, size, &at);
  if (patterns.empty()) return 0;
  const std::vector<vorbask::PatternMatcherPtr>& matchers =
      CachedMatchers(std::string(data, data + at), patterns);
  for (const auto& part :
       vorbask::fuzz::SplitInput(data + at, size - at, kBufferSeparator, kMaxBuffers, false)) {
    const std::vector<uint8_t> buffer = RepeatedBuffer(part);
    if (buffer.empty()) continue;
    Hits expected = NaiveSearch(patterns, buffer);
    std::sort(expected.begin(), expected.end());
    const Hits baseline = Search(matchers[0].get(), buffer);
    for (size_t m = 0; m < matchers.size(); ++m) {
      Hits found = m == 0 ? baseline : Search(matchers[m].get(), buffer);
      if (found != baseline) std::abort();
      std::sort(found.begin(), found.end());
      if (found != expected) std::abort();
    }
  }
  return 0;
}
