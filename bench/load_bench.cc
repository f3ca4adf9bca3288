// What loading a library costs: VorbaskNewA then VorbaskDelete through the
// exported interface, with libraries made from the shared workload's sets
// n500, n5000 and n50000 (bench/workload_library.h), and the steps of the
// load apart (read, digest, unpack and parse, tables).
//
// FirstHandle is the first handle of a process: no copy of the library's
// shared tables is alive, so each iteration reads, digests, unpacks, parses
// and builds them all. Before each iteration the heap gives its free pages
// back to the system (malloc_trim, outside the timing), so that, as in a
// fresh process, the memory the load touches is new to it; `faults` counts
// the page faults per iteration. FirstHandleWarmHeap leaves the heap as the
// previous iteration left it (what a host that reloads a library pays).
// LaterHandle keeps one handle alive: the new handle finds the live copy.
//
// The data folder is VORBASK_BENCH_DATA (default /tmp/bench-data).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "library/sha256.h"
#include "library/signature_library.h"
#include "rules/scan_engine.h"
#include "vorbask.h"
#include "workload_library.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

namespace vorbask {
namespace {

// Minor page faults of this process so far (0 where not counted).
int64_t PageFaults() {
#if defined(__GLIBC__)
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
#else
  return 0;
#endif
}

// Gives the heap's free pages back to the system, outside the timing.
void TrimHeap(benchmark::State& state) {
#if defined(__GLIBC__)
  state.PauseTiming();
  malloc_trim(0);
  state.ResumeTiming();
#else
  (void)state;
#endif
}

enum class Heap { kTrimmed, kWarm };

// Runs step once per iteration, on a trimmed or warm heap, and counts the
// page faults per iteration.
template <typename Step>
void Measure(benchmark::State& state, Heap heap, Step step) {
  int64_t faults = 0;
  for (auto _ : state) {
    if (heap == Heap::kTrimmed) TrimHeap(state);
    const int64_t before = PageFaults();
    step();
    faults += PageFaults() - before;
  }
  state.counters["faults"] =
      benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// The library file of set `name`; empty, with the benchmark skipped, when
// the set is missing.
std::string LibraryOrSkip(benchmark::State& state, const std::string& name) {
  const std::string path = bench::WriteWorkloadLibrary(name, "load");
  if (path.empty()) {
    state.SkipWithError(("no signature set " + name + " in " + bench::DataFolder()).c_str());
  }
  return path;
}

void NewAndDelete(benchmark::State& state, const std::string& path, Heap heap) {
  bool loaded = true;
  Measure(state, heap, [&] {
    VorbaskHandle* const handle = VorbaskNewA(path.c_str());
    loaded = loaded && handle != nullptr;
    VorbaskDelete(handle);
  });
  if (!loaded) state.SkipWithError("the module did not load the library");
}

void FirstHandle(benchmark::State& state, const std::string& name) {
  const std::string path = LibraryOrSkip(state, name);
  if (!path.empty()) NewAndDelete(state, path, Heap::kTrimmed);
}

void FirstHandleWarmHeap(benchmark::State& state, const std::string& name) {
  const std::string path = LibraryOrSkip(state, name);
  if (!path.empty()) NewAndDelete(state, path, Heap::kWarm);
}

void LaterHandle(benchmark::State& state, const std::string& name) {
  const std::string path = LibraryOrSkip(state, name);
  if (path.empty()) return;
  VorbaskHandle* const first = VorbaskNewA(path.c_str());
  if (first == nullptr) {
    state.SkipWithError("the module did not load the library");
    return;
  }
  NewAndDelete(state, path, Heap::kWarm);
  VorbaskDelete(first);
}

// The steps of a first handle's load, each on a trimmed heap.
void ReadStep(benchmark::State& state, const std::string& name) {
  const std::string path = LibraryOrSkip(state, name);
  if (path.empty()) return;
  Measure(state, Heap::kTrimmed,
          [&] { benchmark::DoNotOptimize(SignatureLibraryReadFile(path.c_str()).bytes); });
}

void DigestStep(benchmark::State& state, const std::string& name) {
  const std::string path = LibraryOrSkip(state, name);
  if (path.empty()) return;
  const LibraryFileImage image = SignatureLibraryReadFile(path.c_str());
  Measure(state, Heap::kTrimmed,
          [&] { benchmark::DoNotOptimize(Sha256(image.bytes.get(), image.size)); });
}

// Decrypts and parses a copy of the file's bytes (made outside the timing).
void UnpackStep(benchmark::State& state, const std::string& name) {
  const std::string path = LibraryOrSkip(state, name);
  if (path.empty()) return;
  const LibraryFileImage image = SignatureLibraryReadFile(path.c_str());
  std::vector<uint8_t> copy(image.size);
  Measure(state, Heap::kTrimmed, [&] {
    state.PauseTiming();
    std::copy_n(image.bytes.get(), image.size, copy.data());
    state.ResumeTiming();
    benchmark::DoNotOptimize(SignatureLibraryUnpackInPlace(copy.data(), image.size));
  });
}

void TablesStep(benchmark::State& state, const std::string& name) {
  const std::string path = LibraryOrSkip(state, name);
  if (path.empty()) return;
  const SignatureLibraryPtr library = SignatureLibraryLoad(path.c_str());
  Measure(state, Heap::kTrimmed,
          [&] { benchmark::DoNotOptimize(ScanTablesCreate(library.get())); });
}

#define VORBASK_LOAD_BENCH(step)                                                       \
  BENCHMARK_CAPTURE(step, n500, std::string("n500"))->Unit(benchmark::kMillisecond);   \
  BENCHMARK_CAPTURE(step, n5000, std::string("n5000"))->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(step, n50000, std::string("n50000"))->Unit(benchmark::kMillisecond)

VORBASK_LOAD_BENCH(FirstHandle);
VORBASK_LOAD_BENCH(FirstHandleWarmHeap);
VORBASK_LOAD_BENCH(LaterHandle);
VORBASK_LOAD_BENCH(ReadStep);
VORBASK_LOAD_BENCH(DigestStep);
VORBASK_LOAD_BENCH(UnpackStep);
VORBASK_LOAD_BENCH(TablesStep);

}  // namespace
}  // namespace vorbask

BENCHMARK_MAIN();
