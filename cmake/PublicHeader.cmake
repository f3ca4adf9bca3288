# What the build takes from the public header, where it lives in one place:
#   VORBASK_HEADER_VERSION  "MAJOR.MINOR.PATCH": the project, the shared
#                           library's file name and SONAME, the packages and
#                           the tool take it from here;
#   VORBASK_DEFAULT_LIBRARY_NAME  the file name of the default library that
#                           the build makes beside the module.
# Included before project().
set(vorbask_header "${CMAKE_CURRENT_LIST_DIR}/../include/vorbask.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${vorbask_header}")
file(STRINGS "${vorbask_header}" vorbask_version_lines
     REGEX "^#define VORBASK_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+$")
foreach(part MAJOR MINOR PATCH)
  if(NOT vorbask_version_lines MATCHES "#define VORBASK_VERSION_${part} +([0-9]+)")
    message(FATAL_ERROR "${vorbask_header} does not define VORBASK_VERSION_${part}")
  endif()
  set(vorbask_version_${part} ${CMAKE_MATCH_1})
endforeach()
set(VORBASK_HEADER_VERSION
    "${vorbask_version_MAJOR}.${vorbask_version_MINOR}.${vorbask_version_PATCH}")

file(STRINGS "${vorbask_header}" vorbask_default_library_line
     REGEX "^#define VORBASK_DEFAULT_LIBRARY +\"[^\"]+\"$")
if(NOT vorbask_default_library_line MATCHES "\"([^\"]+)\"")
  message(FATAL_ERROR "${vorbask_header} does not define VORBASK_DEFAULT_LIBRARY")
endif()
set(VORBASK_DEFAULT_LIBRARY_NAME ${CMAKE_MATCH_1})
