// VORBASK_ASSERT(condition): a precondition or invariant that the code relies
// on and that no input can break, checked in the builds that test (debug,
// asan, fuzz: CMake's VORBASK_ASSERTIONS) and compiled out everywhere else
// (release and the shipped module). A failed check prints where it stands
// and aborts.
//
// Not for outside input: a library file, rule bytecode or a scanned buffer
// that is wrong is an error the code reports, in every build. The condition
// must not have side effects; when assertions are off it is not evaluated,
// only compiled.
//
// The ground floor (src/base/) holds it, so that every layer, the module's
// and the tool's, states its invariants the same way.
#ifndef VORBASK_BASE_ASSERTION_H_
#define VORBASK_BASE_ASSERTION_H_

#if defined(VORBASK_ASSERTIONS) && VORBASK_ASSERTIONS

#include <cstdio>
#include <cstdlib>

namespace vorbask {

[[noreturn]] inline void AssertionFailed(const char* condition, const char* file,
                                         int line) noexcept {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace vorbask

#define VORBASK_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::vorbask::AssertionFailed(#condition, __FILE__, __LINE__))

#else

#define VORBASK_ASSERT(condition) static_cast<void>(sizeof(!(condition)))

#endif

#endif  // VORBASK_BASE_ASSERTION_H_
