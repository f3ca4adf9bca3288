# Checks the shipped DLL with objdump -p: it exports exactly the eight
# functions by their plain names with ordinals 1..8, and imports from system
# DLLs only (the C and C++ runtimes are linked in).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

set(expected VorbaskNewA VorbaskNewW VorbaskDelete VorbaskGetLibDate
             VorbaskFileA VorbaskFileW VorbaskMemoryA VorbaskMemoryW)

# The export address table has one line per exported function:
#   "\t[   0] +base[   1] 14b0 Export RVA"
# and the name table maps names to 0-based indices (ordinal = index + 1):
#   "\t[   0] VorbaskNewA"
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" addresses "${dump}")
list(LENGTH addresses count)
if(NOT count EQUAL 8)
  message(FATAL_ERROR "expected 8 exported functions, found ${count}")
endif()
if(NOT dump MATCHES "Ordinal Base 1\n")
  message(FATAL_ERROR "the ordinal base is not 1")
endif()
string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table\n" "" names_section "${dump}")
string(REGEX REPLACE "\n\n.*" "" names_section "${names_section}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" names "${names_section}")
list(LENGTH names name_count)
if(NOT name_count EQUAL 8)
  message(FATAL_ERROR "expected 8 exported names, found ${name_count}:\n${names_section}")
endif()
set(ordinal 1)
foreach(name IN LISTS expected)
  math(EXPR index "${ordinal} - 1")
  list(FIND names "[   ${index}] ${name}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "${name} is not exported by its plain name with ordinal ${ordinal}:\n${names_section}")
  endif()
  math(EXPR ordinal "${ordinal} + 1")
endforeach()

set(system_dlls KERNEL32.dll msvcrt.dll USER32.dll ADVAPI32.dll ntdll.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(TOUPPER "${dll}" dll_upper)
  set(ok FALSE)
  foreach(allowed IN LISTS system_dlls)
    string(TOUPPER "${allowed}" allowed_upper)
    if(dll_upper STREQUAL allowed_upper OR dll_upper MATCHES "^API-MS-WIN-")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    message(FATAL_ERROR "the DLL imports ${dll}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "export table: 8 functions, ordinals 1..8; imports: ${imports}")
