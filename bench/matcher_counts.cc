// Counts of the work the long pass does on the shared workload, per set: the
// window positions the SHIFT table is read at (one window, as the algorithm
// defines it), the zero jumps, the candidates that pass the prefix filters
// and the key test, the sizes of the runs they look in, and the hits. These
// explain the throughput figures (docs/performance.md).
//
// Usage: matcher_counts [SET...]   (data folder: VORBASK_BENCH_DATA, default
// /tmp/bench-data)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "matcher/byte_words.h"
#include "matcher/pattern_index.h"
#include "workload.h"

namespace vorbask {
namespace {

using bench::Bytes;
using bench::DataFolder;

// The set registered as the benchmark registers it; null when it is missing.
PatternIndex* LoadSet(const std::string& name) {
  const std::vector<bench::Signature> signatures = bench::LoadSignatures(name);
  if (signatures.empty()) return nullptr;
  PatternIndex* index = PatternIndexCreate();
  bench::RegisterSignatures(
      signatures, [index](const Bytes& bytes, bool caseSensitive, int32_t value) {
        return PatternIndexAdd(index, bytes.data(), static_cast<int32_t>(bytes.size()),
                               caseSensitive, value) == 1;
      });
  PatternIndexBuild(index);
  return index;
}

struct Counts {
  long long positions = 0;  // SHIFT lookups of one window
  long long zeroJumps = 0;
  long long filtered = 0;  // zero jumps whose prefix passes a filter
  long long keyed = 0;     // ... and whose first key begins a pattern
  long long runNodes = 0;  // nodes in the runs of those
  long long hits = 0;
};

Counts CountLongPass(const PatternIndex& index, const Bytes& buffer) {
  Counts counts;
  const LongTables& tables = *index.longTables;
  const int32_t m = tables.window;
  const auto n = static_cast<int32_t>(buffer.size());
  for (int32_t p = m - 1; p < n;) {
    ++counts.positions;
    const int32_t d = tables.shift[BlockKey(buffer[p - 2], buffer[p - 1], buffer[p])];
    if (d > 0) {
      p += d;
      continue;
    }
    ++counts.zeroJumps;
    const int32_t s = p - m + 1;
    const int32_t rest = n - s;
    const uint64_t head = FoldWord(LoadUpTo8(buffer.data() + s, rest));
    ++p;
    if (!(rest >= 8 && tables.wordPrefixes.MayHold(head)) && !tables.shortPrefixes.MayHold(head)) {
      continue;
    }
    ++counts.filtered;
    const uint32_t key = BlockKey(static_cast<uint8_t>(head), static_cast<uint8_t>(head >> 8),
                                  static_cast<uint8_t>(head >> 16));
    if (!LongTablesKeyStartsPattern(tables, key)) continue;
    ++counts.keyed;
    const int32_t rank = LongTablesKeysBelow(tables, key);
    counts.runNodes += tables.keyFirstNode[rank + 1] - tables.keyFirstNode[rank];
  }
  return counts;
}

void CountHit(int32_t, int32_t, void* user) { ++*static_cast<long long*>(user); }

}  // namespace
}  // namespace vorbask

int main(int argc, char** argv) {
  using namespace vorbask;
  std::ifstream in(DataFolder() + "/corpus.bin", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "no corpus.bin in %s\n", DataFolder().c_str());
    return 2;
  }
  const Bytes corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> sets(argv + 1, argv + argc);
  if (sets.empty()) sets = {"n500", "n5000", "n50000", "s5000"};
  std::printf(
      "| set | m | positions | mean jump | zero jumps | pass filters | pass key "
      "| mean run | hits |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::string& name : sets) {
    PatternIndex* index = LoadSet(name);
    if (index == nullptr || !index->longTables) {
      std::fprintf(stderr, "%s: no such set, or no long patterns\n", name.c_str());
      PatternIndexFree(index);
      continue;
    }
    Counts counts = CountLongPass(*index, corpus);
    PatternIndexSearch(index, corpus.data(), static_cast<int32_t>(corpus.size()), CountHit,
                       &counts.hits);
    std::printf("| %s | %d | %lld | %.2f | %lld | %lld | %lld | %.1f | %lld |\n", name.c_str(),
                index->windowLength, counts.positions,
                static_cast<double>(corpus.size()) / static_cast<double>(counts.positions),
                counts.zeroJumps, counts.filtered, counts.keyed,
                counts.keyed ? static_cast<double>(counts.runNodes) / counts.keyed : 0.0,
                counts.hits);
    PatternIndexFree(index);
  }
  return 0;
}
