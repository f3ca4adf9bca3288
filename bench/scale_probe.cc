// One size of the scale benchmark (bench/scale_bench.py), ours: what the
// first handle of a library costs and how fast it searches.
//
// Usage: scale_probe LIBRARY CORPUS [RUNS]
//   Creates the first handle of LIBRARY through the exported interface
//   (timed; the growth of the resident set and of its peak across the call
//   is the handle's memory), then reads CORPUS whole and scans it with
//   VorbaskMemoryA RUNS times (default 3), printing the fastest run.
// Usage: scale_probe --matcher LIBRARY
//   Loads LIBRARY with the library layer, then registers its signatures with
//   a pattern matcher and prepares it, as a handle does, and prints the time,
//   the peak and the lasting growth of the resident set of that step: the
//   matcher's share of a handle's time and memory.
//
// Prints one line of key=value pairs (MB/s: 10^6 bytes per second; memory
// in MiB, read from /proc/self/status).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "library/signature_library.h"
#include "matcher/pattern_matcher.h"
#include "platform/huge_pages.h"
#include "process_stats.h"
#include "rules/scan_engine.h"
#include "vorbask.h"

namespace {

using vorbask::bench::ReadWhole;
using vorbask::bench::ResetPeak;
using vorbask::bench::SecondsSince;
using vorbask::bench::StatusMib;

int ProbeHandle(const char* library, const char* corpusPath, int runs) {
  ResetPeak();
  const double before = StatusMib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  VorbaskHandle* const handle = VorbaskNewA(library);
  const double createSeconds = SecondsSince(start);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load the library %s\n", library);
    return 2;
  }
  const double peak = StatusMib("VmHWM") - before;
  const double resident = StatusMib("VmRSS") - before;
  std::vector<char> corpus;
  if (!ReadWhole(corpusPath, &corpus)) {
    std::fprintf(stderr, "cannot read %s whole (1 byte to 2 GiB - 1)\n", corpusPath);
    return 2;
  }
  double best = 1e300;
  int32_t detections = 0;
  for (int run = 0; run < runs; ++run) {
    const auto scanStart = std::chrono::steady_clock::now();
    detections =
        VorbaskMemoryA(handle, corpus.data(), static_cast<int32_t>(corpus.size()), nullptr, 0);
    best = std::min(best, SecondsSince(scanStart));
  }
  VorbaskDelete(handle);
  std::printf(
      "create_s=%.4f first_peak_mib=%.1f first_resident_mib=%.1f search_mbs=%.1f "
      "detections=%d\n",
      createSeconds, peak, resident, static_cast<double>(corpus.size()) / best / 1e6, detections);
  return 0;
}

int ProbeMatcher(const char* path) {
  vorbask::LibraryDiagnosis why;
  const vorbask::SignatureLibraryPtr library = vorbask::SignatureLibraryLoad(path, &why);
  if (!library) {
    std::fprintf(stderr, "cannot load the library %s\n", path);
    return 2;
  }
  ResetPeak();
  const double before = StatusMib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  const vorbask::PatternMatcherPtr matcher(vorbask::PatternMatcherCreate());
  vorbask::PatternMatcherAdviseLargeBlocks(matcher.get(), &vorbask::platform::AdviseHugePages);
  if (matcher && vorbask::ScanEngineRegisterSignatures(matcher.get(), *library)) {
    vorbask::PatternMatcherPrepare(matcher.get());
  }
  if (!vorbask::PatternMatcherReady(matcher.get())) {
    std::fprintf(stderr, "cannot prepare the matcher\n");
    return 2;
  }
  const double seconds = SecondsSince(start);
  std::printf("matcher_s=%.4f matcher_peak_mib=%.1f matcher_resident_mib=%.1f\n", seconds,
              StatusMib("VmHWM") - before, StatusMib("VmRSS") - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--matcher") == 0) return ProbeMatcher(argv[2]);
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: scale_probe LIBRARY CORPUS [RUNS] | --matcher LIBRARY\n");
    return 2;
  }
  return ProbeHandle(argv[1], argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
}
