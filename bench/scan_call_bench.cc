// What one scanning call costs on a small buffer with a large library: a
// VorbaskMemoryA call through the exported interface on 4 KiB in which
// nothing occurs, with libraries made from the shared workload's signature
// sets n500, n5000 and n50000 (every signature with one reportable rule that
// fires when it occurs, as a library of that many detections has). A file
// scanner pays this per small file; it should follow the bytes scanned, not
// the size of the library.
//
// The buffer is 4 KiB of pseudo-random bytes (a fixed generator); each
// benchmark first checks that the call reports nothing. The data folder is
// VORBASK_BENCH_DATA (default /tmp/bench-data).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vorbask.h"
#include "workload_library.h"

namespace vorbask {
namespace {

constexpr size_t kBufferSize = 4096;

Bytes QuietBuffer() {
  Bytes buffer(kBufferSize);
  uint32_t state = 2463534242u;
  for (uint8_t& b : buffer) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state >> 24);
  }
  return buffer;
}

void ScanCall(benchmark::State& state, const std::string& name) {
  const std::string path = bench::WriteWorkloadLibrary(name, "scan-call");
  if (path.empty()) {
    state.SkipWithError(("no signature set " + name + " in " + bench::DataFolder()).c_str());
    return;
  }
  VorbaskHandle* const handle = VorbaskNewA(path.c_str());
  std::remove(path.c_str());
  if (handle == nullptr) {
    state.SkipWithError("the module did not load the library");
    return;
  }
  const Bytes buffer = QuietBuffer();
  const auto length = static_cast<int32_t>(buffer.size());
  if (VorbaskMemoryA(handle, buffer.data(), length, nullptr, 0) != 0) {
    state.SkipWithError("something occurs in the buffer");
  } else {
    for (auto _ : state) {
      benchmark::DoNotOptimize(VorbaskMemoryA(handle, buffer.data(), length, nullptr, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
  }
  VorbaskDelete(handle);
}

BENCHMARK_CAPTURE(ScanCall, n500, std::string("n500"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ScanCall, n5000, std::string("n5000"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ScanCall, n50000, std::string("n50000"))->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorbask

BENCHMARK_MAIN();
