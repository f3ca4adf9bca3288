# Checks that the scanner library exports exactly the functions of
# vorbask_scanner.h, each bound to the symbol version of the release that
# added it (src/scanner/vorbask-scanner.map): a host linked against a newer
# function then refuses an older library instead of failing at the call.
execute_process(COMMAND ${NM} -D --defined-only --with-symbol-versions ${SO}
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${SO}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TtDdBbRrWwVvi] [^\n]+" symbols "${dump}")
set(names "")
foreach(line IN LISTS symbols)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  # The version nodes themselves are absolute symbols of no interest here.
  if(NOT name MATCHES "^VORBASK_SCANNER_")
    list(APPEND names "${name}")
  endif()
endforeach()
list(SORT names)
set(expected
    vorbask_scanner_archives_off@@VORBASK_SCANNER_1
    vorbask_scanner_clone@@VORBASK_SCANNER_1
    vorbask_scanner_free@@VORBASK_SCANNER_1
    vorbask_scanner_free_string@@VORBASK_SCANNER_1
    vorbask_scanner_open@@VORBASK_SCANNER_1
    vorbask_scanner_options_init@@VORBASK_SCANNER_1
    vorbask_scanner_scan_memory@@VORBASK_SCANNER_1
    vorbask_scanner_scan_path@@VORBASK_SCANNER_1
    vorbask_scanner_scan_stream@@VORBASK_SCANNER_1.1
    vorbask_scanner_version@@VORBASK_SCANNER_1)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "the scanner library exports:\n${names}\nexpected:\n${expected}")
endif()
