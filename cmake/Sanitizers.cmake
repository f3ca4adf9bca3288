# Instrumented builds. The flags go to everything of ours (the module's
# layers, the tool, the tests, the fuzz targets), so a report points into our
# code whichever binary ran it.
#
#   VORBASK_SANITIZE  AddressSanitizer (leaks included) and
#                     UndefinedBehaviorSanitizer; any report fails the test
#                     that caused it (the `asan` and `fuzz` presets).
#   VORBASK_TSAN      ThreadSanitizer (clang; the `tsan` preset). Its runtime
#                     defines the global allocator itself, so the test
#                     binaries that replace it are not built.
#   VORBASK_FUZZ      libFuzzer (clang; the `fuzz` preset): every library gets
#                     the coverage instrumentation as well, so that the fuzzer
#                     is guided by the edges of the code under test and not
#                     only by those of the target's own file.
if(VORBASK_SANITIZE AND VORBASK_TSAN)
  message(FATAL_ERROR "VORBASK_SANITIZE and VORBASK_TSAN cannot be combined")
endif()

set(VORBASK_INSTRUMENT_FLAGS "")
if(VORBASK_SANITIZE)
  list(APPEND VORBASK_INSTRUMENT_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
  # Code that packs many small objects into one block gives each its own
  # allocation instead, so that AddressSanitizer sees a read past one.
  add_compile_definitions(VORBASK_ADDRESS_SANITIZER=1)
endif()
if(VORBASK_TSAN)
  list(APPEND VORBASK_INSTRUMENT_FLAGS -fsanitize=thread)
endif()
if(VORBASK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORBASK_FUZZ needs clang (use the fuzz preset)")
  endif()
  list(APPEND VORBASK_INSTRUMENT_FLAGS -fsanitize=fuzzer-no-link)
endif()
if(VORBASK_INSTRUMENT_FLAGS)
  list(APPEND VORBASK_INSTRUMENT_FLAGS -fno-omit-frame-pointer)
  add_compile_options(${VORBASK_INSTRUMENT_FLAGS})
  add_link_options(${VORBASK_INSTRUMENT_FLAGS})
endif()

# Whether a test binary may replace the global allocator (the allocation
# failure tests).
if(VORBASK_TSAN)
  set(VORBASK_CAN_REPLACE_ALLOCATOR OFF)
else()
  set(VORBASK_CAN_REPLACE_ALLOCATOR ON)
endif()
