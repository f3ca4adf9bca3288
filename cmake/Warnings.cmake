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
      # GCC 12 at -O3 reports overlapping memcpy calls inside libstdc++'s own
      # std::string concatenation; the warning is wrong there and cannot be
      # silenced at the call sites.
      if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND
         CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
      endif()
    endif()
  endif()
endfunction()
