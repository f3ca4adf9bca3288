# Checks that the Linux module exports exactly the eight functions (hidden
# visibility and the version script keep everything else local).
execute_process(COMMAND ${NM} -D --defined-only ${SO} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${SO}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TtDdBbRrWwVvi] [^\n]+" symbols "${dump}")
set(names "")
foreach(line IN LISTS symbols)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected VorbaskDelete VorbaskFileA VorbaskFileW VorbaskGetLibDate VorbaskMemoryA
             VorbaskMemoryW VorbaskNewA VorbaskNewW)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "the module exports:\n${names}\nexpected:\n${expected}")
endif()
