// A global allocator that fails on request, for the tests of what happens
// when memory runs out. Linking the vorbask_failing_allocator object library
// into a test binary replaces operator new and delete (every form but the
// aligned ones) for the whole binary, and for the shared module it loads on
// platforms where the module takes the allocator from the program (ELF); keep
// such tests in binaries of their own. Declare them with vorbask_oom_test,
// which leaves them out of builds whose sanitizer owns the allocator.
#ifndef VORBASK_TESTS_SUPPORT_FAILING_ALLOCATOR_H_
#define VORBASK_TESTS_SUPPORT_FAILING_ALLOCATOR_H_

namespace vorbask::testing {

enum class AllocationFailure {
  kOnce,        // the chosen allocation fails, later ones succeed again
  kPersistent,  // the chosen allocation and every later one fail
};

// Makes the n-th allocation from now fail (0: the next one); the throwing
// forms then throw std::bad_alloc and the nothrow forms yield null. A
// negative n means that no allocation fails.
void FailNthAllocation(long n, AllocationFailure mode = AllocationFailure::kPersistent);

// Whether an allocation has failed since the last FailNthAllocation.
bool AllocationFailed();

// Runs operation with the n-th allocation failing; afterwards every
// allocation succeeds again.
template <typename Operation>
auto WithFailingAllocation(long n, Operation operation,
                           AllocationFailure mode = AllocationFailure::kPersistent) {
  struct Reset {
    ~Reset() { FailNthAllocation(-1); }
  } reset;
  FailNthAllocation(n, mode);
  return operation();
}

// Runs operation() for n = 0, 1, 2, ..., each time with the n-th allocation
// of the run failing, and hands its outcome to check(n, outcome) once every
// allocation succeeds again; stops after a run in which no allocation failed.
// So every allocation that the operation makes fails once in its turn. Yields
// the number of runs in which one failed (the operation's allocation count).
template <typename Operation, typename Check>
long SweepAllocationFailures(AllocationFailure mode, Operation operation, Check check) {
  for (long n = 0;; ++n) {
    bool failed = false;
    auto outcome = WithFailingAllocation(
        n,
        [&] {
          auto result = operation();
          failed = AllocationFailed();
          return result;
        },
        mode);
    check(n, outcome);
    if (!failed) return n;
  }
}

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_FAILING_ALLOCATOR_H_
