#include "platform/processors.h"

#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <bitset>
#else
#include <sched.h>
#endif

namespace vorbask::platform {
namespace {

// The processors the affinity mask holds; 0 when it cannot be read.
int AffinityCount() noexcept {
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 0;
  return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails on machines with more processors than a cpu_set_t holds: then
  // the online count stands.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
#endif
}

}  // namespace

int UsableProcessorCount() noexcept {
  const int affinity = AffinityCount();
  if (affinity > 0) return affinity;
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace vorbask::platform
