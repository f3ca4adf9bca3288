// Allocation failures during a load: the global allocator of this test binary
// fails the n-th allocation on request. For every n up to the number of
// allocations a successful load makes, the load must fail cleanly (the asan
// build checks that nothing leaks), and once n is past them it succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "library/signature_library.h"
#include "library/writer.h"
#include "support/library_files.h"
#include "support/temp_dir.h"

namespace {
// Allocations left before the failing one; negative: never fail.
long g_allocationsBeforeFailure = -1;
}  // namespace

void* operator new(std::size_t size) {
  if (g_allocationsBeforeFailure == 0) throw std::bad_alloc();
  if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vorbask {
namespace {

TEST(LibraryOom, EveryAllocationFailureFailsTheLoadCleanly) {
  ContainerSource source = testing::ExampleContainerSource();
  source.signatures.push_back(testing::Signature(5, "second"));
  source.signatures.back().aux = {1, 2};
  source.rules.push_back(testing::Rule(9, "other", testing::IntNode(1)));
  testing::TempDir dir;
  const std::string path = dir.Write("lib.vlb", PackLibrary(BuildContainer(source)));

  bool loaded = false;
  for (long n = 0; n < 200 && !loaded; ++n) {
    LibraryDiagnosis why;
    g_allocationsBeforeFailure = n;
    SignatureLibraryPtr library = SignatureLibraryLoad(path.c_str(), &why);
    g_allocationsBeforeFailure = -1;
    loaded = library != nullptr;
    if (!loaded) {
      EXPECT_EQ(why.check, LibraryCheck::kOutOfMemory) << "failing allocation " << n;
    }
  }
  EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace vorbask
