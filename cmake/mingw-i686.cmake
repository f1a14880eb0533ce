# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 compiler (posix
# threads). Executables built here run under Wine through scripts/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DUVAK_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DUVAK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUVAK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DUVAK_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${DUVAK_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${DUVAK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Wine prefix lives in the build directory.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
