# Every dependency is found by name so that a vcpkg toolchain on Windows can
# serve the same targets that Debian's packages serve here.
find_package(PkgConfig REQUIRED)
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
# libdeflate ships a CMake package from 1.15 on (vcpkg); older Debian builds
# only a pkg-config file.
find_package(libdeflate CONFIG QUIET)
if(TARGET libdeflate::libdeflate_shared)
  add_library(exam_engine_libdeflate ALIAS libdeflate::libdeflate_shared)
elseif(TARGET libdeflate::libdeflate_static)
  add_library(exam_engine_libdeflate ALIAS libdeflate::libdeflate_static)
else()
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(exam_engine_libdeflate ALIAS PkgConfig::LIBDEFLATE)
endif()
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3 REQUIRED)
find_package(Freetype REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

# MuPDF is linked statically; its static link line needs harfbuzz as well.
pkg_check_modules(MUPDF REQUIRED mupdf)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
find_library(MUPDF_STATIC_LIB NAMES libmupdf.a mupdf HINTS ${MUPDF_LIBRARY_DIRS} /usr/lib)
find_library(MUPDF_THIRD_STATIC_LIB NAMES libmupdf-third.a mupdf-third HINTS ${MUPDF_LIBRARY_DIRS} /usr/lib)
pkg_check_modules(MUPDF_STATIC_DEPS REQUIRED IMPORTED_TARGET
  mujs gumbo libopenjp2 jbig2dec libjpeg zlib freetype2 libpng libbrotlidec)
add_library(mupdf_static INTERFACE)
target_include_directories(mupdf_static INTERFACE ${MUPDF_INCLUDE_DIRS})
target_link_libraries(mupdf_static INTERFACE
  ${MUPDF_STATIC_LIB} ${MUPDF_THIRD_STATIC_LIB}
  PkgConfig::MUPDF_STATIC_DEPS PkgConfig::HARFBUZZ m)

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
