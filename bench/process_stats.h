// What the scale benchmark's probes read of their own process on Linux: the
// resident set and its peak, elapsed time, and a whole input file.
#ifndef VORBASK_BENCH_PROCESS_STATS_H_
#define VORBASK_BENCH_PROCESS_STATS_H_

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vorbask::bench {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"), or -1.
inline double StatusMib(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) {
      return static_cast<double>(std::strtol(line.c_str() + prefix.size(), nullptr, 10)) / 1024.0;
    }
  }
  return -1;
}

// Resets the peak of the resident set to its present size (Linux 4.0 on).
inline void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The file's bytes; false when it cannot be read or is empty or over 2 GiB.
inline bool ReadWhole(const char* path, std::vector<char>* bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > INT32_MAX) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(bytes->data(), size));
}

}  // namespace vorbask::bench

#endif  // VORBASK_BENCH_PROCESS_STATS_H_
