# Makes the Debian packages: run by cpack (the External generator, see
# ../Packages.cmake), with the variables of its configuration.
#
# For each component of the install, one package: the component is installed
# (stripped) under /usr into a root of its own, and the files of the
# component's folder here are completed and added:
#   control            the package's control data; its Installed-Size and,
#                      where the package holds binaries, the libraries they
#                      need (dpkg-shlibdeps) are filled in here
#   triggers, shlibs,  control files as they are (maintainer scripts stay
#   postinst, ...      executable)
#   lintian-overrides  installed as /usr/share/lintian/overrides/PACKAGE
# Every package also gets /usr/share/doc/PACKAGE/copyright and changelog.gz.
# In these files, @PACKAGE@, @VERSION@, @MAJOR@, @ARCH@, @MAINTAINER@,
# @MODULE_PACKAGE@ (the module's package), @SCANNER_MAJOR@ (the scanner
# library's SONAME version), @SCANNER_PACKAGE@ (its package),
# @INSTALLED_SIZE@ and @SHLIBS_DEPENDS@ are replaced.
cmake_minimum_required(VERSION 3.25)

set(VERSION ${CPACK_PACKAGE_VERSION})
set(MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(MAJOR ${CPACK_VORBASK_MAJOR})
set(MODULE_PACKAGE libvorbask${MAJOR})
set(SCANNER_MAJOR ${CPACK_VORBASK_SCANNER_MAJOR})
set(SCANNER_PACKAGE libvorbask-scanner${SCANNER_MAJOR})
set(debian_dir ${CPACK_VORBASK_DEBIAN_DIR})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/debian)
file(REMOVE_RECURSE ${work})

# run(COMMAND...): runs a command, failing the packaging when it fails.
function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# install_component(COMPONENT ROOT): the component's files under ROOT/usr,
# with the permissions a package wants whatever the umask was.
function(install_component component root)
  run(${CPACK_VORBASK_CMAKE} -E env DESTDIR=${root}
      ${CPACK_VORBASK_CMAKE} --install ${CPACK_VORBASK_BUILD_DIR} --component ${component}
      --prefix /usr --strip)
  run(chmod -R u+rwX,go+rX,go-w ${root})
endfunction()

# add_debian_documents(ROOT PACKAGE): copyright and the compressed changelog
# in the package's own documents folder, where the install put none.
function(add_debian_documents root package)
  set(doc ${root}/usr/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  if(NOT EXISTS ${doc}/copyright)
    file(COPY_FILE ${debian_dir}/copyright ${doc}/copyright)
  endif()
  if(NOT EXISTS ${doc}/changelog.gz)
    run(${CPACK_VORBASK_GZIP} -9 -n -c ${debian_dir}/changelog OUTPUT_FILE ${doc}/changelog.gz)
  endif()
  file(CHMOD ${doc}/copyright ${doc}/changelog.gz
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# elf_files(OUT ROOT): the ELF files under ROOT, not following links.
function(elf_files out root)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
  set(elves)
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${file})
      file(READ ${file} magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        list(APPEND elves ${file})
      endif()
    endif()
  endforeach()
  set(${out} ${elves} PARENT_SCOPE)
endfunction()

# shlibs_depends(OUT ROOT): the packages that the binaries under ROOT need, as
# dpkg-shlibdeps finds them; the module's package from its shlibs file, the
# module itself from the module's root.
function(shlibs_depends out root)
  elf_files(binaries ${root})
  if(NOT binaries)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(scratch ${work}/shlibdeps)
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch}/debian)
  file(TOUCH ${scratch}/debian/control)
  configure_file(${debian_dir}/module/shlibs ${scratch}/debian/shlibs.local @ONLY)
  list(TRANSFORM binaries PREPEND -e)
  execute_process(COMMAND dpkg-shlibdeps -O -l${work}/module/root/usr/${CPACK_VORBASK_LIBDIR}
                          ${binaries}
                  WORKING_DIRECTORY ${scratch} OUTPUT_VARIABLE found ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed:\n${errors}")
  endif()
  if(NOT found MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps printed no dependencies:\n${found}${errors}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# installed_size(OUT ROOT): kibibytes, counted as dpkg-gencontrol does (each
# file rounded up, one for each folder and link).
function(installed_size out root)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
  set(size 0)
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${entry} OR IS_DIRECTORY ${entry})
      math(EXPR size "${size} + 1")
    else()
      file(SIZE ${entry} bytes)
      math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  set(${out} ${size} PARENT_SCOPE)
endfunction()

# write_control(ROOT COMPONENT): ROOT/DEBIAN from the component's folder,
# with the md5sums of the files.
function(write_control root component)
  set(control ${root}/DEBIAN)
  file(MAKE_DIRECTORY ${control})
  file(GLOB sources ${debian_dir}/${component}/*)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    if(name STREQUAL "lintian-overrides")
      continue()
    endif()
    configure_file(${source} ${control}/${name} @ONLY)
    if(name MATCHES "^(pre|post)(inst|rm)$")
      file(CHMOD ${control}/${name} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${control}/${name} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${root}/${file})
      file(MD5 ${root}/${file} sum)
      string(APPEND sums "${sum}  ${file}\n")
    endif()
  endforeach()
  file(WRITE ${control}/md5sums "${sums}")
endfunction()

# make_package(COMPONENT PACKAGE ARCH): builds PACKAGE_VERSION_ARCH.deb from
# COMPONENT; appends it to `built`.
function(make_package component package arch)
  set(PACKAGE ${package})
  set(ARCH ${arch})
  set(root ${work}/${component}/root)
  install_component(${component} ${root})
  add_debian_documents(${root} ${package})
  if(EXISTS ${debian_dir}/${component}/lintian-overrides)
    set(overrides ${root}/usr/share/lintian/overrides)
    file(MAKE_DIRECTORY ${overrides})
    file(COPY_FILE ${debian_dir}/${component}/lintian-overrides ${overrides}/${package})
  endif()
  run(chmod -R u+rwX,go+rX,go-w ${root})
  shlibs_depends(SHLIBS_DEPENDS ${root})
  installed_size(INSTALLED_SIZE ${root})
  write_control(${root} ${component})
  set(deb ${work}/${package}_${VERSION}_${arch}.deb)
  run(dpkg-deb --root-owner-group -Zxz --build ${root} ${deb})
  set(built ${built} ${deb} PARENT_SCOPE)
endfunction()

set(built)
# The module first: the others' dependencies are found in its root.
make_package(module ${MODULE_PACKAGE} ${native_arch})
make_package(scanner ${SCANNER_PACKAGE} ${native_arch})
make_package(development libvorbask-dev ${native_arch})
make_package(tool vorbask ${native_arch})
make_package(python python3-vorbask all)
set(CPACK_EXTERNAL_BUILT_PACKAGES ${built})
