# The packages made from the install (cpack, or the `package` target):
#   Linux:   the Debian packages, split as Debian lays out a library, each
#            VERSION_ARCH.deb, from the install's components under /usr:
#              libvorbaskMAJOR    module       the module and its default library
#              libvorbask-scannerN scanner     the scanner library (its own SONAME
#                                              version N)
#              libvorbask-dev     development  headers, links, pkg-config, CMake
#              vorbask            tool         the tool, its manual, the documents
#              python3-vorbask    python       the Python package (_all.deb)
#            debian/build-packages.cmake makes them with dpkg-deb from the
#            files in debian/ (cpack's own Debian generator cannot leave
#            ldconfig out of the maintainer scripts, nor set Multi-Arch).
#   Windows: a zip, vorbask-VERSION-win32.zip (or -win64), one folder with the
#            install's bin/, include/, lib/ and a README for host authors.
set(VORBASK_PACKAGE_CONTACT "vorbask developers <vorbask@example.org>"
    CACHE STRING "Maintainer of the packages, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME vorbask)
set(CPACK_PACKAGE_VENDOR "vorbask developers")
set(CPACK_PACKAGE_CONTACT "${VORBASK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "embeddable signature-scanning engine")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  # cpack runs the script, which installs each component itself.
  set(CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_REQUESTED_VERSIONS 1.0)
  set(CPACK_EXTERNAL_ENABLE_STAGING OFF)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/debian/build-packages.cmake)
  # What the script needs to know of this build.
  set(CPACK_VORBASK_BUILD_DIR ${CMAKE_BINARY_DIR})
  set(CPACK_VORBASK_CMAKE ${CMAKE_COMMAND})
  set(CPACK_VORBASK_DEBIAN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/debian)
  set(CPACK_VORBASK_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(CPACK_VORBASK_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_VORBASK_MAJOR ${PROJECT_VERSION_MAJOR})
  set(CPACK_VORBASK_SCANNER_MAJOR ${VORBASK_SCANNER_SOVERSION})
  set(CPACK_VORBASK_GZIP ${VORBASK_GZIP})
endif()

include(CPack)
