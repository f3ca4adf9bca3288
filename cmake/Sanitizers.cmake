# The asan build instruments everything of ours and the tests with
# AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer; any report
# fails the test that caused it.
if(VORBASK_SANITIZE)
  set(VORBASK_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${VORBASK_SANITIZE_FLAGS})
  add_link_options(${VORBASK_SANITIZE_FLAGS})
endif()
