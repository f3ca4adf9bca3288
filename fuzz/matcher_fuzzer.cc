// The matcher against a naive search on fuzzer-chosen patterns and buffers.
// Input: a count byte, then per pattern a header byte (low 6 bits: length - 1,
// bit 6: exact case) and its bytes; the rest is the buffer. Every hit of the
// matcher must be a hit of the naive search and none may be missing (the
// order of the hits is checked by the differential unit test).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "matcher/fold_table.h"
#include "matcher/pattern_matcher.h"

namespace {

struct Pattern {
  std::vector<uint8_t> bytes;
  bool exact;
};

using Hits = std::vector<std::pair<int32_t, int32_t>>;  // (position, value)

bool MatchesAt(const Pattern& p, const std::vector<uint8_t>& buffer, size_t at) {
  if (at + p.bytes.size() > buffer.size()) return false;
  for (size_t i = 0; i < p.bytes.size(); ++i) {
    const uint8_t a = buffer[at + i];
    const uint8_t b = p.bytes[i];
    if (p.exact ? a != b : vorbask::UpperFoldTable[a] != vorbask::UpperFoldTable[b]) return false;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  size_t at = 0;
  const size_t count = data[at++] % 48 + 1;
  std::vector<Pattern> patterns;
  while (patterns.size() < count && at < size) {
    const uint8_t header = data[at++];
    const size_t length = (header & 0x3F) + 1u;
    if (at + length > size) break;
    patterns.push_back({std::vector<uint8_t>(data + at, data + at + length), (header & 0x40) != 0});
    at += length;
  }
  if (patterns.empty() || at >= size) return 0;
  const std::vector<uint8_t> buffer(data + at, data + size);

  const vorbask::PatternMatcherPtr matcher(vorbask::PatternMatcherCreate());
  if (matcher == nullptr) return 0;
  for (size_t v = 0; v < patterns.size(); ++v) {
    const Pattern& p = patterns[v];
    vorbask::PatternMatcherAdd(matcher.get(), p.bytes.data(), static_cast<int32_t>(p.bytes.size()),
                               p.exact ? 1 : 0, static_cast<int32_t>(v));
  }
  Hits found;
  const int32_t result = vorbask::PatternMatcherSearch(
      matcher.get(), buffer.data(), static_cast<int32_t>(buffer.size()), Record, &found);
  Hits expected = NaiveSearch(patterns, buffer);
  if (result != static_cast<int32_t>(found.size())) std::abort();
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  if (found != expected) std::abort();
  return 0;
}
