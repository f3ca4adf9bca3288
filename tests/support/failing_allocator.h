// A global allocator that fails on request, for the tests of what happens
// when memory runs out. Linking the vorbask_failing_allocator object library
// into a test binary replaces operator new and delete (every form but the
// aligned ones) for the whole binary; keep such tests in binaries of their
// own.
#ifndef VORBASK_TESTS_SUPPORT_FAILING_ALLOCATOR_H_
#define VORBASK_TESTS_SUPPORT_FAILING_ALLOCATOR_H_

namespace vorbask::testing {

// Makes the n-th allocation from now fail (0: the next one); the throwing
// forms then throw std::bad_alloc and the nothrow forms yield null. A
// negative n means that no allocation fails.
void FailNthAllocation(long n);

// Runs operation with the n-th allocation failing; afterwards every
// allocation succeeds again.
template <typename Operation>
auto WithFailingAllocation(long n, Operation operation) {
  struct Reset {
    ~Reset() { FailNthAllocation(-1); }
  } reset;
  FailNthAllocation(n);
  return operation();
}

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_FAILING_ALLOCATOR_H_
