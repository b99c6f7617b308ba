# Every dependency is found by name so that a vcpkg toolchain on Windows can
# serve the same targets that Debian's packages serve here.
find_package(PkgConfig REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3 REQUIRED)
find_package(Freetype REQUIRED)
find_package(Threads REQUIRED)
# The maths library is part of the C library under MSVC.
if(MSVC)
  set(EXAM_ENGINE_LIBM "")
else()
  set(EXAM_ENGINE_LIBM m)
endif()
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

# MuPDF is found in one of three ways, tried in turn: vcpkg's CMake package
# (port libmupdf, static only, no pkg-config file), pkg-config (Debian's
# mupdf.pc), or a plain search for its headers and archives (MuPDF's own
# `make install` writes no pkg-config file: so the Windows cross prefix). The
# libraries it calls come from pkg-config in the last two. It is linked
# statically; its static link line needs harfbuzz as well.
find_package(unofficial-libmupdf CONFIG QUIET)
if(TARGET unofficial::libmupdf::libmupdf)
  set(EXAM_ENGINE_MUPDF_FROM vcpkg)
else()
  pkg_check_modules(MUPDF QUIET mupdf)
  if(MUPDF_FOUND)
    set(EXAM_ENGINE_MUPDF_FROM pkg-config)
  else()
    find_path(MUPDF_INCLUDE_DIRS mupdf/fitz.h)
    if(NOT MUPDF_INCLUDE_DIRS)
      message(FATAL_ERROR "MuPDF not found: neither vcpkg's unofficial-libmupdf, nor pkg-config's mupdf, "
        "nor mupdf/fitz.h on the search path")
    endif()
    set(EXAM_ENGINE_MUPDF_FROM search)
  endif()
  pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
  find_library(MUPDF_STATIC_LIB NAMES libmupdf.a mupdf HINTS ${MUPDF_LIBRARY_DIRS} /usr/lib)
  find_library(MUPDF_THIRD_STATIC_LIB NAMES libmupdf-third.a mupdf-third HINTS ${MUPDF_LIBRARY_DIRS} /usr/lib)
  if(NOT MUPDF_STATIC_LIB OR NOT MUPDF_THIRD_STATIC_LIB)
    message(FATAL_ERROR "MuPDF's archives libmupdf.a and libmupdf-third.a not found")
  endif()
  # Debian's FreeType decodes WOFF2 with brotli; a FreeType built without it
  # (the Windows prefix) has no brotli to name.
  set(EXAM_ENGINE_MUPDF_DEP_MODULES mujs gumbo libopenjp2 jbig2dec libjpeg zlib freetype2 libpng)
  pkg_check_modules(EXAM_ENGINE_PC_BROTLIDEC QUIET libbrotlidec)
  if(EXAM_ENGINE_PC_BROTLIDEC_FOUND)
    list(APPEND EXAM_ENGINE_MUPDF_DEP_MODULES libbrotlidec)
  endif()
  pkg_check_modules(MUPDF_STATIC_DEPS REQUIRED IMPORTED_TARGET ${EXAM_ENGINE_MUPDF_DEP_MODULES})
endif()
message(STATUS "MuPDF: found by ${EXAM_ENGINE_MUPDF_FROM}")

# How the modules link the libraries above. The host starts the engine once
# per task, and every shared library it loads costs that start its symbol
# lookups and relocations before main: OpenCV's shared core alone brings in
# LAPACK, BLAS, the Fortran runtime, TBB, GLX and X11, libtiff its codecs.
# From a static archive only the objects the engine calls are linked and
# nothing is loaded for them, so where the archives are installed (Debian's
# -dev packages ship them) they are linked instead. A dependency without its
# archives (vcpkg's dynamic triplets, a trimmed system) links shared as before.
# The mingw cross prefix holds archives only, so there too.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR MINGW)
  set(EXAM_ENGINE_STATIC_DEPS_DEFAULT ON)
else()
  set(EXAM_ENGINE_STATIC_DEPS_DEFAULT OFF)
endif()
option(EXAM_ENGINE_STATIC_DEPS "Link third-party libraries from their static archives where installed"
  ${EXAM_ENGINE_STATIC_DEPS_DEFAULT})

if(EXAM_ENGINE_STATIC_DEPS)
  # Of an archive compiled with a section per function (OpenCV's are) only
  # what is reached is kept. Packed relative relocations make the table the
  # loader reads at start a fraction of its size.
  include(CheckLinkerFlag)
  foreach(flag "-Wl,--gc-sections" "-Wl,-z,pack-relative-relocs")
    string(MAKE_C_IDENTIFIER "EXAM_ENGINE_LINKER_${flag}" works)
    check_linker_flag(CXX "${flag}" ${works})
    if(${works})
      add_link_options("${flag}")
    endif()
  endforeach()
endif()

# Parts of the C library: named to the linker as they are, never archived.
set(EXAM_ENGINE_LIBC_PARTS c m dl rt pthread)

# <var>: the archives of the libraries in a pkg-config result's static link
# line (<prefix>_STATIC_LIBRARIES, from pkg_check_modules), each after every
# library that needs it; empty when one of them has no archive.
function(exam_engine_pkg_archives var prefix)
  set(items "")
  foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
    if(name IN_LIST EXAM_ENGINE_LIBC_PARTS)
      set(item ${name})
    else()
      string(MAKE_C_IDENTIFIER "EXAM_ENGINE_ARCHIVE_${name}" cached)
      find_library(${cached}
        NAMES ${CMAKE_STATIC_LIBRARY_PREFIX}${name}${CMAKE_STATIC_LIBRARY_SUFFIX}
        HINTS ${${prefix}_STATIC_LIBRARY_DIRS} ${${prefix}_LIBRARY_DIRS})
      mark_as_advanced(${cached})
      if(NOT ${cached})
        set(${var} "" PARENT_SCOPE)
        return()
      endif()
      set(item ${${cached}})
    endif()
    # pkg-config repeats a library every module needs; its last place is
    # after all of them.
    list(REMOVE_ITEM items ${item})
    list(APPEND items ${item})
  endforeach()
  set(${var} ${items} PARENT_SCOPE)
endfunction()

# <name>: an interface target the modules link for one dependency: the static
# archives of pkg-config module(s) <modules> (a list) when all are installed,
# else the imported target(s) <shared> (a list) that find_package or
# pkg_check_modules made. PKG <prefix> names a pkg_check_modules result
# already at hand.
function(exam_engine_dependency name shared modules)
  cmake_parse_arguments(arg "" "PKG" "" ${ARGN})
  add_library(${name} INTERFACE)
  if(EXAM_ENGINE_STATIC_DEPS)
    if(arg_PKG)
      set(prefix ${arg_PKG})
    else()
      string(MAKE_C_IDENTIFIER "EXAM_ENGINE_PC_${name}" prefix)
      pkg_check_modules(${prefix} QUIET ${modules})
    endif()
    set(archives "")
    if(${prefix}_FOUND)
      exam_engine_pkg_archives(archives ${prefix})
    endif()
    if(archives)
      target_link_libraries(${name} INTERFACE ${archives} Threads::Threads ${CMAKE_DL_LIBS})
      # The headers stay those of the targets found above.
      foreach(target IN LISTS shared)
        target_include_directories(${name} SYSTEM INTERFACE
          $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${name} INTERFACE
          $<TARGET_PROPERTY:${target},INTERFACE_COMPILE_DEFINITIONS>)
      endforeach()
      # What the static flavour asks of its users (on Windows: PCRE2_STATIC,
      # U_STATIC_IMPLEMENTATION, without which the headers declare dllimport).
      target_compile_options(${name} INTERFACE ${${prefix}_STATIC_CFLAGS_OTHER})
      message(STATUS "${modules}: static archives")
      return()
    endif()
    message(STATUS "${modules}: no static archives, linked shared")
  endif()
  target_link_libraries(${name} INTERFACE ${shared})
endfunction()

exam_engine_dependency(exam_engine_png PNG::PNG libpng)
exam_engine_dependency(exam_engine_zlib ZLIB::ZLIB zlib)
exam_engine_dependency(exam_engine_jpeg JPEG::JPEG libjpeg)
exam_engine_dependency(exam_engine_tiff TIFF::TIFF libtiff-4)
exam_engine_dependency(exam_engine_webp PkgConfig::WEBP libwebp PKG WEBP)
exam_engine_dependency(exam_engine_pcre2 PkgConfig::PCRE2 libpcre2-8 PKG PCRE2)
exam_engine_dependency(exam_engine_freetype Freetype::Freetype freetype2)
exam_engine_dependency(exam_engine_icu "ICU::uc;ICU::i18n" "icu-uc;icu-i18n")

# libdeflate ships a CMake package from 1.15 on (vcpkg); older Debian builds
# only a pkg-config file.
find_package(libdeflate CONFIG QUIET)
if(TARGET libdeflate::libdeflate_static AND (EXAM_ENGINE_STATIC_DEPS OR NOT TARGET libdeflate::libdeflate_shared))
  add_library(exam_engine_libdeflate ALIAS libdeflate::libdeflate_static)
elseif(TARGET libdeflate::libdeflate_shared)
  add_library(exam_engine_libdeflate ALIAS libdeflate::libdeflate_shared)
else()
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  exam_engine_dependency(exam_engine_libdeflate PkgConfig::LIBDEFLATE libdeflate PKG LIBDEFLATE)
endif()

# MuPDF's own archives, and the libraries they call as the others.
add_library(mupdf_static INTERFACE)
if(EXAM_ENGINE_MUPDF_FROM STREQUAL "vcpkg")
  target_link_libraries(mupdf_static INTERFACE unofficial::libmupdf::libmupdf)
else()
  exam_engine_dependency(exam_engine_mupdf_deps PkgConfig::MUPDF_STATIC_DEPS
    "${EXAM_ENGINE_MUPDF_DEP_MODULES}" PKG MUPDF_STATIC_DEPS)
  target_include_directories(mupdf_static SYSTEM INTERFACE ${MUPDF_INCLUDE_DIRS})
  target_link_libraries(mupdf_static INTERFACE
    ${MUPDF_STATIC_LIB} ${MUPDF_THIRD_STATIC_LIB}
    exam_engine_mupdf_deps PkgConfig::HARFBUZZ ${EXAM_ENGINE_LIBM})
endif()

# OpenCV core and imgproc. OpenCV's CMake package names only its shared
# libraries, and its archives do not say what they need: that is what it was
# built with (TBB, LAPACK and BLAS, zlib, OpenGL). One test program linked
# from the archives decides; if it fails, the shared libraries are linked.
add_library(exam_engine_opencv INTERFACE)
target_include_directories(exam_engine_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
set(EXAM_ENGINE_OPENCV_STATIC "")
if(EXAM_ENGINE_STATIC_DEPS)
  include(${CMAKE_CURRENT_LIST_DIR}/StaticOpenCV.cmake)
endif()
if(EXAM_ENGINE_OPENCV_STATIC)
  target_link_libraries(exam_engine_opencv INTERFACE ${EXAM_ENGINE_OPENCV_STATIC})
else()
  target_link_libraries(exam_engine_opencv INTERFACE opencv_imgproc opencv_core)
endif()

# A module library from the sources in its src/ folder. A module whose sources
# are not written yet still configures (an empty translation unit stands in).
function(exam_engine_module name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()
