# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win32 --toolchain cmake/mingw-w64-x86_64.cmake   (or: --preset win32)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELLIUM_MINGW_PREFIX x86_64-w64-mingw32)

# The POSIX-threads flavour is not needed: the saver runs on one thread.
find_program(CMAKE_C_COMPILER NAMES ${VELLIUM_MINGW_PREFIX}-gcc-win32 ${VELLIUM_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${VELLIUM_MINGW_PREFIX}-g++-win32 ${VELLIUM_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${VELLIUM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELLIUM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
