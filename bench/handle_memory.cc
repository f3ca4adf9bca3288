// What one module handle costs in memory: creates handles one after another
// through the exported interface (as `vorbask scan -j N` does, one per
// thread) and prints the growth of the resident set, read from
// /proc/self/status (Linux). The first handle of a library file builds the
// library's tables, which the later handles of the same file share; each
// handle adds its own per-scan state. The pages counted are those actually
// touched: a handle's per-scan memory is touched as scans use it, so each
// handle then scans 1 MiB of pseudo-random bytes and the growth is printed
// again.
//
// Usage: handle_memory [LIBRARY] [HANDLES]   (default: the default library
//        beside the module, 16 handles)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vorbask.h"

namespace {

// VmRSS in KiB, or -1.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// size pseudo-random bytes (a fixed generator).
std::vector<uint8_t> ScanBuffer(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 2463534242u;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* library = argc > 1 ? argv[1] : nullptr;
  const int count = argc > 2 ? std::atoi(argv[2]) : 16;
  if (count < 2) {
    std::fprintf(stderr, "usage: handle_memory [LIBRARY [HANDLES]], with 2 handles or more\n");
    return 2;
  }
  std::vector<VorbaskHandle*> handles;
  const long start = ResidentKib();
  // The first handle also pulls in the module's code and the C++ runtime's
  // first allocations; the cost per handle is measured after it.
  handles.push_back(VorbaskNewA(library));
  if (handles.back() == nullptr) {
    std::fprintf(stderr, "cannot load the library %s\n", library ? library : "(default)");
    return 2;
  }
  const long first = ResidentKib();
  for (int i = 1; i < count; ++i) handles.push_back(VorbaskNewA(library));
  const long last = ResidentKib();
  std::printf("library: %s\n", library ? library : "(default)");
  std::printf("handles: %d, resident: %.1f MiB, first handle: %.2f MiB, per handle: %.2f MiB\n",
              count, last / 1024.0, (first - start) / 1024.0,
              (last - first) / 1024.0 / (count - 1));
  const std::vector<uint8_t> buffer = ScanBuffer(size_t{1} << 20);
  const long beforeScans = ResidentKib();
  for (VorbaskHandle* handle : handles) {
    VorbaskMemoryA(handle, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, 0);
  }
  const long scanned = ResidentKib();
  std::printf("after one 1 MiB scan each: resident: %.1f MiB, per handle: %.2f MiB more\n",
              scanned / 1024.0, (scanned - beforeScans) / 1024.0 / count);
  for (VorbaskHandle* handle : handles) VorbaskDelete(handle);
  return 0;
}
