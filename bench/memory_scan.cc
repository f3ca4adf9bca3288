// The module's own speed on one file already in memory: reads FILE whole,
// then times VorbaskMemoryA calls over its bytes, one per run, and prints
// the median. bench/large_file.py compares `vorbask scan` with it.
//
// Usage: memory_scan LIBRARY FILE [RUNS]   (default 3 runs)
// Prints: "bytes B, detections N, median S s, M MB/s" (MB: 10^6 bytes).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "vorbask.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: memory_scan LIBRARY FILE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  std::vector<char> bytes(size > 0 && size <= 0x7FFFFFFF ? static_cast<size_t>(size) : 0);
  in.seekg(0);
  if (bytes.empty() || !in.read(bytes.data(), size)) {
    std::fprintf(stderr, "cannot read %s whole (1 byte to 2 GiB - 1)\n", argv[2]);
    return 2;
  }
  VorbaskHandle* const handle = VorbaskNewA(argv[1]);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load the library %s\n", argv[1]);
    return 2;
  }
  std::vector<double> seconds;
  int32_t detections = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    detections =
        VorbaskMemoryA(handle, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  VorbaskDelete(handle);
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("bytes %zu, detections %d, median %.3f s, %.0f MB/s\n", bytes.size(), detections,
              median, static_cast<double>(bytes.size()) / median / 1e6);
  return 0;
}
