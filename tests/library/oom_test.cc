// Allocation failures during a load: the global allocator of this test binary
// fails the n-th allocation on request. For every n up to the number of
// allocations a successful load makes, the load must fail cleanly (the asan
// build checks that nothing leaks), and once n is past them it succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "library/signature_library.h"
#include "library/writer.h"
#include "support/failing_allocator.h"
#include "support/library_files.h"
#include "support/temp_dir.h"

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
    SignatureLibraryPtr library =
        testing::WithFailingAllocation(n, [&] { return SignatureLibraryLoad(path.c_str(), &why); });
    loaded = library != nullptr;
    if (!loaded) {
      EXPECT_EQ(why.check, LibraryCheck::kOutOfMemory) << "failing allocation " << n;
    }
  }
  EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace vorbask
