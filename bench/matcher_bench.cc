// Search throughput and index build cost of the pattern matcher on the shared
// benchmark workload (signature sets n500, n5000, n50000 and s5000 and a
// 256 MiB corpus; see bench/README.md).
//
// Patterns are registered the way the scan engine registers signatures: each
// signature's bytes, plus their UTF-16LE form when flagged `w`, with the
// signature's index as value. Before the first figure of a set, the corpus is
// searched once and must give every planted occurrence listed in the set's
// expected file; otherwise the set reports an error instead of a figure.
// The "hits" counter is the number of hits of that search (every occurrence
// of every registered form), to compare with the peers' counts.
//
// Stream/SET/PIECE: the same search over the corpus fed as a stream in
// pieces of 64 KiB or 1 MiB (PatternStreamFeed), to set against Search/SET
// of the same run; it must find the same number of hits.
//
// The data folder is VORBASK_BENCH_DATA (default /tmp/bench-data).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "matcher/pattern_index.h"
#include "matcher/pattern_matcher.h"
#include "matcher/pattern_stream.h"
#include "matcher/search_path.h"
#include "workload.h"

// Live heap bytes of this process, to weigh a built index. The replacements
// pair malloc with free, which GCC takes for a mismatch once both are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
long long g_liveBytes = 0;
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_liveBytes += static_cast<long long>(malloc_usable_size(p));
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p != nullptr) g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace vorbask {
namespace {

using bench::Bytes;
using bench::DataFolder;
using bench::Signature;

struct Planted {
  int32_t signature;
  int32_t start;
};

struct Workload {
  std::string name;
  std::vector<Signature> signatures;
  std::vector<Planted> planted;
  long long patternBytes = 0;  // of every registered form
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "matcher_bench: %s\n", why.c_str());
  std::exit(2);
}

bool LoadWorkload(const std::string& name, Workload* workload) {
  workload->name = name;
  workload->signatures = bench::LoadSignatures(name);
  for (const Signature& s : workload->signatures) {
    workload->patternBytes += static_cast<long long>(s.bytes.size()) * (s.wide ? 3 : 1);
  }
  std::string line;
  std::ifstream expected(DataFolder() + "/" + name + ".expected.tsv");
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Planted p{};
    if (fields >> p.signature >> p.start) workload->planted.push_back(p);
  }
  return !workload->signatures.empty();
}

const Bytes& Corpus() {
  static const Bytes corpus = [] {
    std::ifstream in(DataFolder() + "/corpus.bin", std::ios::binary);
    if (!in) Fail("no corpus.bin in " + DataFolder() + " (see bench/README.md)");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return corpus;
}

// The set registered on the matcher's best path, or on `path`.
PatternMatcherPtr Register(const Workload& workload, const SearchPath* path = nullptr) {
  PatternMatcherPtr matcher(PatternMatcherCreate());
  if (path != nullptr && !PatternIndexSetSearchPath(matcher->index, *path)) {
    Fail(workload.name + ": no path " + SearchPathName(*path));
  }
  const bool registered = bench::RegisterSignatures(
      workload.signatures, [&](const Bytes& bytes, bool caseSensitive, int32_t value) {
        return PatternMatcherAdd(matcher.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                 caseSensitive, value) == MatcherResult::kDone;
      });
  if (!registered) Fail(workload.name + ": registration failed");
  return matcher;
}

// What the scan engine's hit callback does: mark the signature as present.
void MarkHit(int32_t, int32_t value, void* user) { static_cast<uint8_t*>(user)[value] = 1; }

struct CheckState {
  std::set<std::pair<int32_t, int32_t>> planted;  // (signature, start) not yet seen
};

void CheckHit(int32_t position, int32_t value, void* user) {
  static_cast<CheckState*>(user)->planted.erase({value, position});
}

// Searches the corpus once; an empty text when every planted occurrence was
// reported, else what was missed. Counts the hits.
std::string CheckWorkload(const Workload& workload, int32_t* hits) {
  PatternMatcherPtr matcher = Register(workload);
  if (PatternMatcherPrepare(matcher.get()) != MatcherResult::kDone)
    Fail(workload.name + ": build failed");
  CheckState state;
  for (const Planted& p : workload.planted) state.planted.insert({p.signature, p.start});
  const Bytes& corpus = Corpus();
  *hits = PatternMatcherSearch(matcher.get(), corpus.data(), static_cast<int32_t>(corpus.size()),
                               CheckHit, &state);
  if (state.planted.empty()) return "";
  return std::to_string(state.planted.size()) +
         " planted occurrences not reported, the first of signature " +
         std::to_string(state.planted.begin()->first) + " at " +
         std::to_string(state.planted.begin()->second);
}

void BM_Search(benchmark::State& state, const Workload* workload, const SearchPath* path) {
  // Checked once, before the first figure of the set.
  static std::map<const Workload*, std::pair<std::string, int32_t>> checked;
  if (!checked.count(workload)) {
    int32_t hits = 0;
    const std::string missed = CheckWorkload(*workload, &hits);
    checked[workload] = {missed, hits};
  }
  const auto& [missed, expectedHits] = checked[workload];
  if (!missed.empty()) {
    state.SkipWithError(missed.c_str());
    return;
  }
  PatternMatcherPtr matcher = Register(*workload, path);
  PatternMatcherPrepare(matcher.get());
  const Bytes& corpus = Corpus();
  std::vector<uint8_t> signatureHits(workload->signatures.size());
  for (auto _ : state) {
    const int32_t hits =
        PatternMatcherSearch(matcher.get(), corpus.data(), static_cast<int32_t>(corpus.size()),
                             MarkHit, signatureHits.data());
    if (hits != expectedHits) state.SkipWithError("hit count changed between runs");
    benchmark::DoNotOptimize(signatureHits.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpus.size()));
  state.counters["hits"] = expectedHits;
}

struct StreamMarks {
  uint8_t* signatureHits;
  int64_t hits;
};

void MarkStreamHit(int64_t, int32_t value, void* user) {
  auto* const marks = static_cast<StreamMarks*>(user);
  marks->signatureHits[value] = 1;
  ++marks->hits;
}

// The corpus fed to one stream in pieces of `pieceBytes`, after the check
// of BM_Search (the same hits, counted).
void BM_Stream(benchmark::State& state, const Workload* workload, size_t pieceBytes) {
  PatternMatcherPtr matcher = Register(*workload);
  PatternMatcherPrepare(matcher.get());
  const PatternSearchScratchPtr scratch(PatternSearchScratchCreate());
  const Bytes& corpus = Corpus();
  int32_t expectedHits = 0;
  const std::string missed = CheckWorkload(*workload, &expectedHits);
  if (!missed.empty() || scratch == nullptr) {
    state.SkipWithError(missed.empty() ? "no scratch" : missed.c_str());
    return;
  }
  std::vector<uint8_t> signatureHits(workload->signatures.size());
  PatternStream stream;
  for (auto _ : state) {
    PatternStreamRestart(&stream);
    StreamMarks marks{signatureHits.data(), 0};
    for (size_t fed = 0; fed < corpus.size(); fed += pieceBytes) {
      const size_t length = std::min(pieceBytes, corpus.size() - fed);
      if (PatternStreamFeed(&stream, matcher.get(), corpus.data() + fed, length, MarkStreamHit,
                            &marks, scratch.get()) != 0) {
        state.SkipWithError("stream feed failed");
      }
    }
    if (marks.hits != expectedHits) state.SkipWithError("not the hits of the whole search");
    benchmark::DoNotOptimize(signatureHits.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpus.size()));
}

void BM_Build(benchmark::State& state, const Workload* workload) {
  long long indexBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long long before = g_liveBytes;
    PatternMatcherPtr matcher = Register(*workload);
    state.ResumeTiming();
    const MatcherResult built = PatternMatcherPrepare(matcher.get());
    state.PauseTiming();
    if (built != MatcherResult::kDone) state.SkipWithError("prepare failed");
    indexBytes = g_liveBytes - before;
    matcher.reset();
    state.ResumeTiming();
  }
  state.counters["index_bytes"] = static_cast<double>(indexBytes);
  state.counters["budget_bytes"] = static_cast<double>((8 << 20) + 2 * workload->patternBytes);
  state.counters["pattern_bytes"] = static_cast<double>(workload->patternBytes);
}

}  // namespace
}  // namespace vorbask

int main(int argc, char** argv) {
  using namespace vorbask;
  benchmark::Initialize(&argc, argv);
  static std::vector<Workload> workloads;
  for (const char* name : {"n500", "n5000", "n50000", "s5000"}) {
    Workload workload;
    if (LoadWorkload(name, &workload)) workloads.push_back(std::move(workload));
  }
  if (workloads.empty()) Fail("no signature sets in " + DataFolder() + " (see bench/README.md)");
  for (const Workload& workload : workloads) {
    benchmark::RegisterBenchmark(("Build/" + workload.name).c_str(), BM_Build, &workload)
        ->Unit(benchmark::kMillisecond);
  }
  // Search/SET on the best path the processor offers; SearchPath/SET/PATH
  // on each path it supports.
  for (const Workload& workload : workloads) {
    benchmark::RegisterBenchmark(("Search/" + workload.name).c_str(), BM_Search, &workload, nullptr)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseRealTime();
    for (const auto& [name, bytes] :
         {std::pair{"64KiB", size_t{64} << 10}, std::pair{"1MiB", size_t{1} << 20}}) {
      benchmark::RegisterBenchmark(("Stream/" + workload.name + "/" + name).c_str(), BM_Stream,
                                   &workload, bytes)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1.0)
          ->UseRealTime();
    }
    for (const SearchPath& path : kSearchPaths) {
      if (!SearchPathSupported(path)) continue;
      benchmark::RegisterBenchmark(
          ("SearchPath/" + workload.name + "/" + SearchPathName(path)).c_str(), BM_Search,
          &workload, &path)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(1.0)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
