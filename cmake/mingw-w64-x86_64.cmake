# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads, so
# <thread> and <mutex> work as they do with MSVC's library).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DEXAM_ENGINE_WIN_PREFIX=<prefix>
#
# <prefix> holds the dependencies built for Windows (scripts/windows_build.sh
# makes it; the environment variable EXAM_ENGINE_WIN_PREFIX serves as well).
# Libraries, headers, CMake packages and pkg-config files are looked up there
# only, never among the Linux ones of this machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EXAM_ENGINE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EXAM_ENGINE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EXAM_ENGINE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${EXAM_ENGINE_MINGW_HOST}-windres)
set(CMAKE_AR ${EXAM_ENGINE_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${EXAM_ENGINE_MINGW_HOST}-ranlib CACHE FILEPATH "")

if(NOT EXAM_ENGINE_WIN_PREFIX AND DEFINED ENV{EXAM_ENGINE_WIN_PREFIX})
  set(EXAM_ENGINE_WIN_PREFIX "$ENV{EXAM_ENGINE_WIN_PREFIX}")
endif()
# try_compile projects read this file again: they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EXAM_ENGINE_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${EXAM_ENGINE_WIN_PREFIX} /usr/${EXAM_ENGINE_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only archives: the executable is to need no DLL besides the system's.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config answers from the prefix alone.
if(EXAM_ENGINE_WIN_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${EXAM_ENGINE_WIN_PREFIX}/lib/pkgconfig:${EXAM_ENGINE_WIN_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# The C and C++ runtimes and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the executables that a build or a test starts.
find_program(EXAM_ENGINE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(EXAM_ENGINE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EXAM_ENGINE_WINE})
endif()
