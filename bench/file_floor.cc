// The floor under `vorbask scan` on one large file: only getting its bytes
// into the process, as the tool does but with no search. Maps FILE, lets
// the tool's page-touching helpers touch every page, waits until they have,
// and unmaps it; prints each step's seconds. (This thread touching pages
// too, as the scanning thread does when it catches up, made it slower here:
// its faults contend with the helpers'.) bench/large_file.py runs it as
// a process beside the command and the memory call.
//
// Usage: file_floor FILE [HELPERS]   (default: as many as the tool uses)
// Prints: "bytes B, helpers H, map S s, touch S s, unmap S s, total S s".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/mapped_file.h"
#include "scanner/page_warmer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using vorbask::tool::PageWarmer;
  if (argc < 2) {
    std::fprintf(stderr, "usage: file_floor FILE [HELPERS]\n");
    return 2;
  }
  const int helpers = argc > 2 ? std::max(1, std::atoi(argv[2])) : vorbask::tool::kMostPageWarmers;
  const auto start = Clock::now();
  auto file = std::make_unique<vorbask::platform::MappedFile>();
  std::string error;
  if (!file->Open(argv[1], &error) ||
      !file->Map(&error, vorbask::platform::MappedFile::PageTables::kOnFirstTouch)) {
    std::fprintf(stderr, "cannot map %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  const double mapped = Since(start);
  const size_t pieces = (file->bytes().size() + PageWarmer::kPiece - 1) / PageWarmer::kPiece;
  const auto touching = Clock::now();
  {
    PageWarmer warmer(file->bytes(), helpers);
    while (warmer.piecesTouched() < pieces) std::this_thread::yield();
  }
  const double touched = Since(touching);
  const size_t bytes = file->bytes().size();
  const auto unmapping = Clock::now();
  file.reset();
  const double unmapped = Since(unmapping);
  std::printf("bytes %zu, helpers %d, map %.4f s, touch %.4f s, unmap %.4f s, total %.4f s\n",
              bytes, helpers, mapped, touched, unmapped, Since(start));
  return 0;
}
