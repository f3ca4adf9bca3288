# Windows i686 (mingw-w64): the shipped 32-bit DLL. Nothing here can run it,
# so there is no emulator; its export table is checked instead.
set(VORBASK_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
