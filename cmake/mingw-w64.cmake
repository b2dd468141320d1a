# Cross build for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64).
# The -posix thread model gives the standard library its threads and mutexes; every program is
# linked statically, so it needs no DLL beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(AMASSOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${AMASSOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AMASSOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${AMASSOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${AMASSOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine (scripts/wine-run holds the prefix and the time limit).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
