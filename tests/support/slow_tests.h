// Whether this test binary runs many times slower than a native build: under
// AddressSanitizer or ThreadSanitizer, or under qemu (cmake/GoogleTest.cmake
// decides and defines VORBASK_SLOW_TESTS for every test binary). A test whose
// input takes minutes there searches a smaller one that still reaches what
// the test is about; the native builds keep the full size.
#ifndef VORBASK_TESTS_SUPPORT_SLOW_TESTS_H_
#define VORBASK_TESTS_SUPPORT_SLOW_TESTS_H_

#ifndef VORBASK_SLOW_TESTS
#error "VORBASK_SLOW_TESTS is defined for the binaries of vorbask_test()"
#endif

namespace vorbask::testing {

inline constexpr bool kSlowTests = VORBASK_SLOW_TESTS != 0;

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_SLOW_TESTS_H_
