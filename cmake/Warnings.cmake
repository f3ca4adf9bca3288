# Warnings are errors on every build. Applied per target, so that third-party
# code built alongside (GoogleTest) keeps its own flags.
function(vorbask_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wcast-align
      -Wimplicit-fallthrough -Wundef -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wlogical-op -Wduplicated-cond)
    endif()
  endif()
endfunction()
