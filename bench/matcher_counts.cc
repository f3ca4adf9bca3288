// Counts of the work the long pass does on the shared workload, per set and
// search path: the candidates it finds (on the baseline path the window
// positions the SHIFT table is read at, one window as the algorithm defines
// it, and its zero jumps; on the others the starts the bucket filter lets
// through, when the index uses it), the candidates that pass the prefix
// filters and the key test, the sizes of the runs they look in, and the hits.
// These explain the throughput figures (docs/performance.md).
//
// Usage: matcher_counts [--path PATH] [SET...]   (PATH: baseline, sse2, avx2;
// default the best the processor runs; data folder: VORBASK_BENCH_DATA,
// default /tmp/bench-data)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "matcher/bucket_filter.h"
#include "matcher/byte_words.h"
#include "matcher/candidate_scan.h"
#include "matcher/pattern_index.h"
#include "matcher/search_path.h"
#include "workload.h"

namespace vorbask {
namespace {

using bench::Bytes;
using bench::DataFolder;

// The set registered as the benchmark registers it, on `path`; null when it
// is missing.
PatternIndex* LoadSet(const std::string& name, SearchPath path) {
  const std::vector<bench::Signature> signatures = bench::LoadSignatures(name);
  if (signatures.empty()) return nullptr;
  PatternIndex* index = PatternIndexCreate();
  PatternIndexSetSearchPath(index, path);
  bench::RegisterSignatures(
      signatures, [index](const Bytes& bytes, bool caseSensitive, int32_t value) {
        return PatternIndexAdd(index, bytes.data(), static_cast<int32_t>(bytes.size()),
                               caseSensitive, value) == 1;
      });
  PatternIndexBuild(index);
  return index;
}

struct Counts {
  long long positions = 0;   // SHIFT lookups of one window (window search)
  long long candidates = 0;  // zero jumps, or starts the bucket filter passes
  long long filtered = 0;    // candidates whose prefix passes a filter
  long long keyed = 0;       // ... and whose first key begins a pattern
  long long runNodes = 0;    // nodes in the runs of those
  long long hits = 0;
};

// The verification's first steps for the candidate at s.
void CountCandidate(const LongTables& tables, const Bytes& buffer, int32_t s, Counts* counts) {
  ++counts->candidates;
  const int32_t rest = static_cast<int32_t>(buffer.size()) - s;
  const uint64_t head = FoldWord(LoadUpTo8(buffer.data() + s, rest));
  if (!(rest >= 8 && tables.wordPrefixes.MayHold(head)) && !tables.shortPrefixes.MayHold(head)) {
    return;
  }
  ++counts->filtered;
  const uint32_t key = BlockKey(static_cast<uint8_t>(head), static_cast<uint8_t>(head >> 8),
                                static_cast<uint8_t>(head >> 16));
  if (!LongTablesKeyStartsPattern(tables, key)) return;
  ++counts->keyed;
  const int32_t rank = LongTablesKeysBelow(tables, key);
  counts->runNodes += tables.keyFirstNode[rank + 1] - tables.keyFirstNode[rank];
}

Counts CountWindowPass(const LongTables& tables, const Bytes& buffer) {
  Counts counts;
  const int32_t m = tables.window;
  const auto n = static_cast<int32_t>(buffer.size());
  for (int32_t p = m - 1; p < n;) {
    ++counts.positions;
    const int32_t d = tables.shift[BlockKey(buffer[p - 2], buffer[p - 1], buffer[p])];
    if (d > 0) {
      p += d;
      continue;
    }
    CountCandidate(tables, buffer, p - m + 1, &counts);
    ++p;
  }
  return counts;
}

// The candidates of a filter that looks at every start (bucket or hash).
Counts CountFilterPass(const LongTables& tables, const Bytes& buffer) {
  Counts counts;
  const auto n = static_cast<int32_t>(buffer.size());
  const int32_t starts = n - tables.window + 1;
  std::vector<int32_t> found(kCandidateRoom);
  for (int32_t first = 0; first < starts; first += kCandidateBlock) {
    const int32_t end = std::min(starts, first + kCandidateBlock);
    const int32_t count =
        tables.scan == LongScan::kHash
            ? HashScan(tables.hash, buffer.data(), n, first, end, found.data())
            : BucketScanSse2(tables.buckets, buffer.data(), n, first, end, found.data());
    for (int32_t c = 0; c < count; ++c) CountCandidate(tables, buffer, found[c], &counts);
  }
  return counts;
}

void CountHit(int32_t, int32_t, void* user) { ++*static_cast<long long*>(user); }

}  // namespace
}  // namespace vorbask

int main(int argc, char** argv) {
  using namespace vorbask;
  SearchPath path = BestSearchPath();
  std::vector<std::string> sets;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--path" && i + 1 < argc) {
      const std::string name = argv[++i];
      bool known = false;
      for (const SearchPath p : kSearchPaths) {
        if (name == SearchPathName(p) && SearchPathSupported(p)) {
          path = p;
          known = true;
        }
      }
      if (!known) {
        std::fprintf(stderr, "no search path %s on this processor\n", name.c_str());
        return 2;
      }
    } else {
      sets.push_back(arg);
    }
  }
  if (sets.empty()) sets = {"n500", "n5000", "n50000", "s5000"};
  std::ifstream in(DataFolder() + "/corpus.bin", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "no corpus.bin in %s\n", DataFolder().c_str());
    return 2;
  }
  const Bytes corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf(
      "| set | path | m | long scan | positions | mean jump | candidates | pass filters "
      "| pass key | mean run | hits |\n|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::string& name : sets) {
    PatternIndex* index = LoadSet(name, path);
    if (index == nullptr || !index->longTables) {
      std::fprintf(stderr, "%s: no such set, or no long patterns\n", name.c_str());
      PatternIndexFree(index);
      continue;
    }
    const LongTables& tables = *index->longTables;
    const bool buckets = tables.scan != LongScan::kWindow;
    Counts counts = buckets ? CountFilterPass(tables, corpus) : CountWindowPass(tables, corpus);
    PatternIndexSearch(index, corpus.data(), static_cast<int32_t>(corpus.size()), CountHit,
                       &counts.hits);
    const std::string jump = buckets ? "-"
                                     : std::to_string(static_cast<double>(corpus.size()) /
                                                      static_cast<double>(counts.positions))
                                           .substr(0, 4);
    std::printf("| %s | %s | %d | %s | %lld | %s | %lld | %lld | %lld | %.1f | %lld |\n",
                name.c_str(), SearchPathName(path), index->windowLength, LongScanName(tables.scan),
                buckets ? static_cast<long long>(corpus.size()) : counts.positions, jump.c_str(),
                counts.candidates, counts.filtered, counts.keyed,
                counts.keyed ? static_cast<double>(counts.runNodes) / counts.keyed : 0.0,
                counts.hits);
    PatternIndexFree(index);
  }
  return 0;
}
