# The packages made from the install (cpack, or the `package` target):
#   Linux:   a Debian package, vorbask_VERSION_ARCH.deb, installed under /usr;
#            its dependencies are found by dpkg-shlibdeps from the binaries.
#   Windows: a zip, vorbask-VERSION-win32.zip (or -win64), one folder with the
#            install's bin/, include/, lib/ and a README for host authors.
set(VORBASK_PACKAGE_CONTACT "vorbask developers <vorbask@example.org>"
    CACHE STRING "Maintainer of the packages, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME vorbask)
set(CPACK_PACKAGE_VENDOR "vorbask developers")
set(CPACK_PACKAGE_CONTACT "${VORBASK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "embeddable signature-scanning engine")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_SOURCE_DIR}/description.txt)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the packages that link the module, and the trigger that
# runs ldconfig when the package is installed or removed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)

include(CPack)
