# Shared by the two mingw-w64 builds: the posix thread variant of the compiler
# (std::thread in the tests and the tool), with the C and C++ runtimes and
# winpthread linked in statically, so every binary needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VORBASK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORBASK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORBASK_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VORBASK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(VORBASK_OBJDUMP ${VORBASK_MINGW_TRIPLE}-objdump)
set(VORBASK_DLLTOOL ${VORBASK_MINGW_TRIPLE}-dlltool)
