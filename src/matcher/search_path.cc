// What the processor offers, asked once through cpuid. The compiler's own
// check also asks the operating system whether it saves the wide registers
// (xgetbv), without which AVX2 cannot be used even when the processor has it.
#include "matcher/search_path.h"

namespace vorbask {
namespace {

struct Features {
  bool sse2 = false;
  bool avx2 = false;
};

Features Detect() {
  Features features;
#if VORBASK_MATCHER_X86
  __builtin_cpu_init();
  features.sse2 = __builtin_cpu_supports("sse2");
  features.avx2 = features.sse2 && __builtin_cpu_supports("avx2");
#endif
  return features;
}

const Features& ProcessorFeatures() {
  static const Features features = Detect();
  return features;
}

}  // namespace

const char* SearchPathName(SearchPath path) noexcept {
  switch (path) {
    case SearchPath::kBaseline:
      return "baseline";
    case SearchPath::kSse2:
      return "sse2";
    case SearchPath::kAvx2:
      return "avx2";
  }
  return "?";
}

bool SearchPathSupported(SearchPath path) noexcept {
  switch (path) {
    case SearchPath::kBaseline:
      return true;
    case SearchPath::kSse2:
      return ProcessorFeatures().sse2;
    case SearchPath::kAvx2:
      return ProcessorFeatures().avx2;
  }
  return false;
}

SearchPath BestSearchPath() noexcept {
  SearchPath best = SearchPath::kBaseline;
  for (const SearchPath path : kSearchPaths) {
    if (SearchPathSupported(path)) best = path;
  }
  return best;
}

}  // namespace vorbask
