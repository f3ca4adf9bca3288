// What one module handle costs in memory: creates handles one after another
// through the exported interface (as `vorbask scan -j N` does, one per
// thread) and prints the growth of the resident set, read from
// /proc/self/status (Linux). The first handle of a library file builds the
// library's tables, which the later handles of the same file share; each
// handle adds its own per-scan state. The pages counted are those actually
// touched.
//
// Usage: handle_memory [LIBRARY] [HANDLES]   (default: the default library
//        beside the module, 16 handles)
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
  for (VorbaskHandle* handle : handles) VorbaskDelete(handle);
  return 0;
}
