# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
# The win32 thread model keeps libwinpthread out of everything we link.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CORVANE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANE_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${CORVANE_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for Windows binaries")
set(CMAKE_OBJCOPY ${CORVANE_MINGW_PREFIX}-objcopy CACHE FILEPATH "objcopy for Windows binaries")
set(CMAKE_STRIP ${CORVANE_MINGW_PREFIX}-strip CACHE FILEPATH "strip for Windows binaries")

# Headers and libraries come from the toolchain only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
