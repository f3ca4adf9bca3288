# GoogleTest is built from the sources that Debian's googletest package puts in
# /usr/src/googletest, the same way for native and cross builds.
set(VORBASK_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS "${VORBASK_GTEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${VORBASK_GTEST_SOURCE} "
                      "(install Debian's googletest package)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VORBASK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Whether this build can run what it builds: natively, or through the
# cross-compiling emulator (qemu-i386, wine64). The mingw32 build has neither.
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  set(VORBASK_CAN_RUN_TESTS ON)
else()
  set(VORBASK_CAN_RUN_TESTS OFF)
endif()

# Whether the tests run many times slower than natively: under a sanitizer or
# under qemu (wine runs the code natively). The few tests whose inputs take
# minutes there size them down (tests/support/slow_tests.h).
if(VORBASK_SANITIZE OR VORBASK_TSAN OR (CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32))
  set(VORBASK_SLOW_TESTS 1)
else()
  set(VORBASK_SLOW_TESTS 0)
endif()

# vorbask_test(NAME SOURCES... [LIBS libs...]): one GoogleTest executable,
# registered with CTest as one test where this build can run it; where it
# cannot (mingw32), left out of the default build.
function(vorbask_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  vorbask_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VORBASK_SLOW_TESTS=${VORBASK_SLOW_TESTS})
  if(VORBASK_CAN_RUN_TESTS)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  else()
    # Built on demand only: the default build does not compile what it cannot run.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# vorbask_oom_test(NAME SOURCES... [LIBS libs...]): a test whose binary
# replaces the global allocator (tests/support/failing_allocator.h). Not
# built where a sanitizer's runtime owns the allocator.
function(vorbask_oom_test name)
  if(NOT VORBASK_CAN_REPLACE_ALLOCATOR)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  vorbask_test(${name} ${ARG_UNPARSED_ARGUMENTS} LIBS ${ARG_LIBS} vorbask_failing_allocator)
endfunction()
