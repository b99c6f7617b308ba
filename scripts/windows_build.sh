#!/usr/bin/env bash
# Builds the Windows executable exam_engine.exe here, with mingw-w64 (posix
# threads): first every library the engine links, cross-built from Debian's
# source packages into a prefix outside the repository, then the engine from
# the same CMake files as on Linux, linked statically (no DLL besides the
# system's).
#
#   scripts/windows_build.sh            the prefix (what is missing or out of date), then the engine
#   scripts/windows_build.sh --deps     the prefix only
#   scripts/windows_build.sh --engine   the engine only; fails when the prefix is not complete
#   scripts/windows_build.sh --for-test the prefix and the engine for make test: skipped, with a
#                                       line saying why, when wine is missing or Debian's sources
#                                       cannot be fetched (a build that fails still fails)
#
# Settings (environment):
#   EXAM_ENGINE_WIN_ROOT    cache folder: sources, dependency builds, prefix
#                           (default ~/.cache/exam_engine-win)
#   EXAM_ENGINE_WIN_PREFIX  the prefix (default $EXAM_ENGINE_WIN_ROOT/prefix)
#   WIN_BUILD_DIR           the engine's build folder (default build-windows in the repository)
#   DEPS_JOBS               parallel jobs of a dependency build (default 8: they run once)
#   JOBS                    parallel jobs of the engine's build (default 4)
#
# Sources: `apt-get source` of each library, at the version of the Debian
# package that the Linux build links where that version is still in the
# archive (so both executables come from the same sources), else the newest.
# apt runs on a private configuration under the cache folder whose deb-src
# entries copy the machine's own Debian entries; nothing under /etc changes.
# A library is rebuilt only when its version, its recipe below or a library
# it builds on has changed, so a second run costs the engine's build alone.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode=all
case "${1:-}" in
  "") ;;
  --deps) mode=deps ;;
  --engine) mode=engine ;;
  --for-test) mode=for-test ;;
  *) echo "usage: $0 [--deps|--engine|--for-test]" >&2; exit 2 ;;
esac

home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
WIN_ROOT="${EXAM_ENGINE_WIN_ROOT:-${XDG_CACHE_HOME:-$home/.cache}/exam_engine-win}"
PREFIX="${EXAM_ENGINE_WIN_PREFIX:-$WIN_ROOT/prefix}"
BUILD_DIR="${WIN_BUILD_DIR:-$repo/build-windows}"
DEPS_JOBS="${DEPS_JOBS:-8}"
JOBS="${JOBS:-4}"
HOST=x86_64-w64-mingw32
TOOLCHAIN="$repo/cmake/mingw-w64-x86_64.cmake"
SRC="$WIN_ROOT/src"
WORK="$WIN_ROOT/build"
STAMPS="$PREFIX/.stamps"
COMPLETE="$PREFIX/.complete"

say() { echo "windows build: $*"; }
die() { echo "windows build: $*" >&2; exit 1; }
# A source that cannot be fetched (no network, the archive unreachable): in
# make test that skips the Windows run instead of failing it.
fetch_failed() {
  if [ "$mode" = for-test ]; then
    say "SKIPPED: $* (the Windows executable is not built; make test goes on without it)"
    exit 0
  fi
  die "$*"
}

case "$PREFIX" in
  "$repo"|"$repo"/*) die "the prefix must lie outside the repository ($PREFIX)" ;;
esac

# The libraries in build order: name, Debian source package, the binary
# package whose version is wanted, the libraries it builds on.
LIBS=(
  "zlib        zlib           zlib1g-dev"
  "libdeflate  libdeflate     libdeflate-dev"
  "libpng      libpng1.6      libpng-dev          zlib"
  "libjpeg     libjpeg-turbo  libjpeg62-turbo-dev"
  "libwebp     libwebp        libwebp-dev"
  "libtiff     tiff           libtiff-dev         zlib libdeflate libjpeg libwebp"
  "freetype    freetype       libfreetype-dev     zlib libpng"
  "harfbuzz    harfbuzz       libharfbuzz-dev     freetype"
  "openjpeg    openjpeg2      libopenjp2-7-dev"
  "jbig2dec    jbig2dec       libjbig2dec0-dev"
  "gumbo       gumbo-parser   libgumbo-dev"
  "mujs        mujs           libmujs-dev"
  "pcre2       pcre2          libpcre2-dev"
  "icu         icu            libicu-dev"
  "opencv      opencv         libopencv-core-dev  zlib"
  "json        -              nlohmann-json3-dev"
  "mupdf       mupdf          libmupdf-dev        zlib libjpeg freetype harfbuzz openjpeg jbig2dec gumbo mujs"
)

# --- host tools -------------------------------------------------------------

need_tools() {
  local missing=()
  for t in $HOST-gcc-posix $HOST-g++-posix $HOST-ar $HOST-ranlib $HOST-windres cmake make \
           pkg-config nasm dpkg-source objcopy python3 ar; do
    command -v "$t" >/dev/null 2>&1 || missing+=("$t")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    die "missing tools: ${missing[*]} (scripts/install_deps.sh installs them)"
  fi
}

export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig" PKG_CONFIG_PATH=""
# Release flags the Debian builds use too; no _FORTIFY_SOURCE (mingw's needs libssp).
OPT="-O2"

cmake_dep() {  # source-dir build-dir cmake-args...
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DEXAM_ENGINE_WIN_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS_RELEASE="$OPT -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="$OPT -DNDEBUG" "$@" >"$bld.configure.log" 2>&1 ||
    { tail -40 "$bld.configure.log"; return 1; }
  cmake --build "$bld" -j "$DEPS_JOBS" >"$bld.build.log" 2>&1 || { tail -40 "$bld.build.log"; return 1; }
  cmake --install "$bld" >"$bld.install.log" 2>&1 || { tail -20 "$bld.install.log"; return 1; }
}

write_pc() {  # name version libs [requires-private] [libs-private] [cflags]
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, for Windows)
Version: $2
Requires.private: ${4:-}
Libs: -L\${libdir} $3
Libs.private: ${5:-}
Cflags: -I\${includedir} ${6:-}
EOF
}

archive() {  # archive-name objects...
  local a="$1"
  shift
  rm -f "$a"
  $AR rcs "$a" "$@"
}

# --- the recipes: each builds from $src in $bld and installs into $PREFIX ----
# (the hash of a recipe's text is part of its stamp)

build_zlib() {
  # Debian's source has no Windows makefile; the library is these files.
  local o=() f
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    $CC $OPT -DNDEBUG -I"$src" -c "$src/$f.c" -o "$bld/$f.o"
    o+=("$bld/$f.o")
  done
  archive "$bld/libz.a" "${o[@]}"
  install -D -m644 "$bld/libz.a" "$PREFIX/lib/libz.a"
  install -D -m644 -t "$PREFIX/include" "$src/zlib.h" "$src/zconf.h"
  write_pc zlib "$version_up" -lz
}

build_libdeflate() {
  local o=()
  for f in "$src"/lib/*.c "$src"/lib/x86/*.c "$src"/lib/arm/*.c; do
    local obj="$bld/$(basename "${f%.c}")_$(basename "$(dirname "$f")").o"
    $CC $OPT -std=c99 -DNDEBUG -I"$src" -c "$f" -o "$obj"
    o+=("$obj")
  done
  archive "$bld/libdeflate.a" "${o[@]}"
  install -D -m644 "$bld/libdeflate.a" "$PREFIX/lib/libdeflate.a"
  install -D -m644 "$src/libdeflate.h" "$PREFIX/include/libdeflate.h"
  write_pc libdeflate "$version_up" -ldeflate
}

build_libpng() {
  cmake_dep "$src" "$bld" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT="$PREFIX" -DSKIP_INSTALL_PROGRAMS=ON
}

build_libjpeg() {
  # Its own GNUInstallDirs takes a relative library folder as relative to the
  # current folder, not to the prefix.
  cmake_dep "$src" "$bld" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm -DWITH_JPEG8=OFF \
    -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DCMAKE_INSTALL_INCLUDEDIR="$PREFIX/include" \
    -DCMAKE_INSTALL_BINDIR="$PREFIX/bin"
}

build_libwebp() {
  local off=()
  for t in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS; do
    off+=("-DWEBP_BUILD_$t=OFF")
  done
  cmake_dep "$src" "$bld" "${off[@]}" -DWEBP_BUILD_LIBWEBPMUX=ON
}

build_libtiff() {
  cmake_dep "$src" "$bld" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Dzlib=ON -Dlibdeflate=ON -Djpeg=ON -Dold-jpeg=ON -Dwebp=ON -Dpixarlog=ON \
    -Dlzma=OFF -Dzstd=OFF -Djbig=OFF -Dlerc=OFF -Djpeg12=OFF -Dsphinx=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON
}

build_freetype() {
  cmake_dep "$src" "$bld" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON
}

build_harfbuzz() {
  cmake_dep "$src" "$bld" -DHB_HAVE_FREETYPE=ON -DHB_HAVE_GLIB=OFF -DHB_HAVE_GOBJECT=OFF \
    -DHB_HAVE_ICU=OFF -DHB_HAVE_GRAPHITE2=OFF -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF \
    -DHB_BUILD_TESTS=OFF -DHB_HAVE_INTROSPECTION=OFF
}

build_openjpeg() {
  cmake_dep "$src" "$bld" -DBUILD_CODEC=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_TESTING=OFF \
    -DBUILD_DOC=OFF -DBUILD_JPIP=OFF -DBUILD_JAVA=OFF
  # Without OPJ_STATIC its header declares the functions dllimport on Windows.
  sed -i 's/^Cflags: .*/& -DOPJ_STATIC/' "$PREFIX/lib/pkgconfig/libopenjp2.pc"
}

build_jbig2dec() {
  local o=() f
  for f in jbig2_arith jbig2_arith_int jbig2_arith_iaid jbig2_huffman jbig2_hufftab jbig2_segment \
           jbig2_page jbig2_symbol_dict jbig2_text jbig2_halftone jbig2_generic jbig2_refinement \
           jbig2_mmr jbig2_image jbig2; do
    # jbig2.h defines `inline` away unless it is a macro; mingw's stdlib.h,
    # read after it, would then define its inline functions in every object.
    $CC $OPT -DNDEBUG -DHAVE_STDINT_H -DJBIG_NO_MEMENTO -Dinline=inline -I"$src" -c "$src/$f.c" -o "$bld/$f.o"
    o+=("$bld/$f.o")
  done
  archive "$bld/libjbig2dec.a" "${o[@]}"
  install -D -m644 "$bld/libjbig2dec.a" "$PREFIX/lib/libjbig2dec.a"
  install -D -m644 -t "$PREFIX/include" "$src/jbig2.h"
  write_pc jbig2dec "$version_up" -ljbig2dec
}

build_gumbo() {
  local o=() f
  for f in "$src"/src/*.c; do
    $CC $OPT -std=c99 -DNDEBUG -I"$src/src" -c "$f" -o "$bld/$(basename "${f%.c}").o"
    o+=("$bld/$(basename "${f%.c}").o")
  done
  archive "$bld/libgumbo.a" "${o[@]}"
  install -D -m644 "$bld/libgumbo.a" "$PREFIX/lib/libgumbo.a"
  install -D -m644 -t "$PREFIX/include" "$src/src/gumbo.h" "$src/src/tag_enum.h"
  write_pc gumbo "$version_up" -lgumbo
}

build_mujs() {
  $CC $OPT -DNDEBUG -I"$src" -c "$src/one.c" -o "$bld/one.o"
  archive "$bld/libmujs.a" "$bld/one.o"
  install -D -m644 "$bld/libmujs.a" "$PREFIX/lib/libmujs.a"
  install -D -m644 -t "$PREFIX/include" "$src/mujs.h"
  write_pc mujs "$version_up" -lmujs "" -lm
}

build_pcre2() {
  cmake_dep "$src" "$bld" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
    -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_STATIC_PIC=ON
  # pcre2.h declares its functions dllimport on Windows unless told the
  # library is static; the CMake build leaves that out of its .pc files.
  sed -i 's/^Cflags: .*/& -DPCRE2_STATIC/' "$PREFIX"/lib/pkgconfig/libpcre2-*.pc
}

build_icu() {
  # A cross build of ICU runs the tools of a native build of the same sources.
  local native="$bld/native" cross="$bld/cross"
  mkdir -p "$native" "$cross"
  (cd "$native" && env -u CC -u CXX -u AR -u RANLIB CFLAGS="$OPT" CXXFLAGS="$OPT" \
     "$src/source/configure" --disable-tests --disable-samples --disable-extras \
     >"$bld/native.configure.log" 2>&1 &&
   env -u CC -u CXX -u AR -u RANLIB make -j "$DEPS_JOBS" >"$bld/native.build.log" 2>&1) ||
    { tail -30 "$bld"/native.*.log; return 1; }
  # The data go into the library (no icudt*.dat beside the executable).
  (cd "$cross" && CFLAGS="$OPT" CXXFLAGS="$OPT -std=c++17" \
     "$src/source/configure" --host=$HOST --with-cross-build="$native" --prefix="$PREFIX" \
     --enable-static --disable-shared --with-data-packaging=static --disable-tests \
     --disable-samples --disable-extras --disable-tools --disable-layoutex \
     >"$bld/cross.configure.log" 2>&1 &&
   make -j "$DEPS_JOBS" >"$bld/cross.build.log" 2>&1 &&
   make install >"$bld/cross.install.log" 2>&1) ||
    { tail -30 "$bld"/cross.*.log; return 1; }
  # Static ICU on Windows is libsicu*.a, while its .pc files (and CMake's
  # FindICU) name libicu*.a; and its headers declare the functions dllimport
  # unless U_STATIC_IMPLEMENTATION is defined.
  local a
  for a in "$PREFIX"/lib/libsicu*.a; do
    cp "$a" "$PREFIX/lib/lib${a##*/libs}"
  done
  sed -i 's/^Cflags: .*/& -DU_STATIC_IMPLEMENTATION/' "$PREFIX"/lib/pkgconfig/icu-*.pc
}

build_opencv() {
  # core and imgproc only, with the instruction-set baseline of Debian's build.
  cmake_dep "$src" "$bld" -DBUILD_LIST=core,imgproc -DBUILD_SHARED_LIBS=OFF \
    -DCPU_BASELINE=SSE2 -DCPU_BASELINE_DISABLE=SSE3 \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_opencv_python2=OFF \
    -DBUILD_ZLIB=OFF -DZLIB_ROOT="$PREFIX" -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF \
    -DWITH_LAPACK=OFF -DWITH_EIGEN=OFF -DWITH_TBB=OFF -DWITH_OPENMP=OFF -DWITH_PTHREADS_PF=ON \
    -DWITH_CAROTENE=OFF -DWITH_ADE=OFF -DWITH_PROTOBUF=OFF -DWITH_QUIRC=OFF -DWITH_FFMPEG=OFF \
    -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_VTK=OFF -DWITH_GTK=OFF -DWITH_WIN32UI=OFF \
    -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF \
    -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF -DWITH_DIRECTX=OFF \
    -DOPENCV_GENERATE_PKGCONFIG=OFF -DOPENCV_FORCE_3RDPARTY_BUILD=OFF -DBUILD_WITH_STATIC_CRT=OFF \
    -DOPENCV_SKIP_VISIBILITY_HIDDEN=OFF -DINSTALL_CREATE_DISTRIB=OFF -DOPENCV_BIN_INSTALL_PATH=bin \
    -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 \
    -DOPENCV_INCLUDE_INSTALL_PATH=include/opencv4 -DOPENCV_3P_LIB_INSTALL_PATH=lib/opencv4/3rdparty
}

build_json() {
  # Header-only: the Debian package's own files, its CMake package pointed at the prefix.
  local inc
  inc="$(dpkg-query -L nlohmann-json3-dev | grep '/nlohmann/json.hpp$' | head -1)"
  [ -n "$inc" ] || die "nlohmann-json3-dev is not installed"
  rm -rf "$PREFIX/include/nlohmann"
  cp -a "$(dirname "$inc")" "$PREFIX/include/nlohmann"
  local cm
  cm="$(dpkg-query -L nlohmann-json3-dev | grep '/nlohmann_jsonConfig.cmake$' | head -1)"
  rm -rf "$PREFIX/share/cmake/nlohmann_json"
  mkdir -p "$PREFIX/share/cmake/nlohmann_json"
  cp "$(dirname "$cm")"/*.cmake "$PREFIX/share/cmake/nlohmann_json/"
  # Its targets file names the Debian include folder; the prefix has the headers.
  sed -i "s|\"[^\"]*/include\"|\"$PREFIX/include\"|g; s|\${_IMPORT_PREFIX}/include|$PREFIX/include|g" \
    "$PREFIX"/share/cmake/nlohmann_json/nlohmann_jsonTargets.cmake
}

build_mupdf() {
  cp -a "$src/." "$bld/"
  # Debian's source leaves out the fonts that MuPDF compiles in; Debian's build
  # makes them from its font packages. The same font files, byte for byte, are
  # the data of the font objects in the MuPDF archive of the Linux build (the
  # libmupdf-dev package): taken from there, the Windows executable renders
  # text with exactly the fonts the Linux one does.
  local lib tmp m sym dir file
  lib="$(dpkg-query -L libmupdf-dev | grep '/libmupdf\.a$' | head -1)"
  [ -n "$lib" ] || die "libmupdf-dev is not installed (its archive carries the built-in fonts)"
  tmp="$bld/fonts.tmp"
  mkdir -p "$tmp"
  (cd "$tmp" && ar t "$lib" | grep -E '\.(cff|ttf|otf|ttc)\.o$' | xargs ar x "$lib")
  rm -rf "$bld/generated/resources/fonts"
  for m in "$tmp"/*.o; do
    sym="$(nm "$m" | awk '/ _binary_resources_fonts_.*_start$/ {print $3; exit}')"
    [ -n "$sym" ] || die "no font data in $(basename "$m")"
    dir="$(echo "$sym" | sed -E 's/^_binary_resources_fonts_([a-z]+)_.*/\1/')"
    file="$(basename "$m" .o)"
    mkdir -p "$bld/resources/fonts/$dir"
    objcopy -O binary --only-section=.data "$m" "$bld/resources/fonts/$dir/$file"
  done
  rm -rf "$tmp"
  # The CMap tables Debian's build generates from resources/cmaps.
  mkdir -p "$bld/source/pdf/cmaps"
  (cd "$bld" && sh scripts/runcmapdump.sh >/dev/null) >"$bld.cmaps.log" 2>&1 ||
    { tail -20 "$bld.cmaps.log"; return 1; }
  local pc=(pkg-config --static)
  local flags=(
    OS=MINGW build=release HAVE_OBJCOPY=yes LD=$HOST-ld CC=$CC CXX=$CXX AR=$AR RANLIB=$RANLIB
    "XCFLAGS=$OPT -DFZ_ENABLE_ICC=0 -DNDEBUG"
    USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes USE_SYSTEM_GLUT=no
    USE_SYSTEM_CURL=no USE_SYSTEM_LEPTONICA=no USE_SYSTEM_TESSERACT=no
    HAVE_X11=no HAVE_GLUT=no HAVE_CURL=no HAVE_PTHREAD=yes HAVE_LIBCRYPTO=no tesseract=no
    "SYS_FREETYPE_CFLAGS=$("${pc[@]}" --cflags freetype2)" "SYS_FREETYPE_LIBS=$("${pc[@]}" --libs freetype2)"
    "SYS_HARFBUZZ_CFLAGS=$("${pc[@]}" --cflags harfbuzz)" "SYS_HARFBUZZ_LIBS=$("${pc[@]}" --libs harfbuzz)"
    "SYS_GUMBO_CFLAGS=$("${pc[@]}" --cflags gumbo)" "SYS_GUMBO_LIBS=$("${pc[@]}" --libs gumbo)"
    "SYS_JBIG2DEC_CFLAGS=$("${pc[@]}" --cflags jbig2dec)" "SYS_JBIG2DEC_LIBS=$("${pc[@]}" --libs jbig2dec)"
    "SYS_LIBJPEG_CFLAGS=$("${pc[@]}" --cflags libjpeg)" "SYS_LIBJPEG_LIBS=$("${pc[@]}" --libs libjpeg)"
    "SYS_OPENJPEG_CFLAGS=$("${pc[@]}" --cflags libopenjp2)" "SYS_OPENJPEG_LIBS=$("${pc[@]}" --libs libopenjp2)"
    "SYS_ZLIB_CFLAGS=$("${pc[@]}" --cflags zlib)" "SYS_ZLIB_LIBS=$("${pc[@]}" --libs zlib)"
    "SYS_MUJS_CFLAGS=$("${pc[@]}" --cflags mujs)" "SYS_MUJS_LIBS=$("${pc[@]}" --libs mujs)"
    "SYS_LCMS2_CFLAGS=" "SYS_LCMS2_LIBS="
    # The bundled text extractor includes zlib.h by this name in any case.
    "ZLIB_CFLAGS=$("${pc[@]}" --cflags zlib)"
    prefix="$PREFIX" verbose=no
    # The fonts become objects of their bytes; PE's ld knows no -z noexecstack.
    'OBJCOPY_CMD=$(QUIET_OBJCOPY) $(MKTGTDIR) ; $(LD) -r -b binary -o $@ $<'
  )
  make -C "$bld" -j "$DEPS_JOBS" "${flags[@]}" libs >"$bld.build.log" 2>&1 ||
    { tail -40 "$bld.build.log"; return 1; }
  install -D -m644 "$bld/build/release/libmupdf.a" "$PREFIX/lib/libmupdf.a"
  install -D -m644 "$bld/build/release/libmupdf-third.a" "$PREFIX/lib/libmupdf-third.a"
  rm -rf "$PREFIX/include/mupdf"
  cp -a "$bld/include/mupdf" "$PREFIX/include/mupdf"
  # No pkg-config file, as MuPDF's own install writes none: CMake finds the
  # archives by a plain search in the prefix.
}

# --- sources ----------------------------------------------------------------

APT_DIR="$WIN_ROOT/apt"
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d"
          -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache"
          -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" -qq)
apt_ready=""

apt_setup() {
  [ -n "$apt_ready" ] && return 0
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  # deb-src twins of the machine's Debian entries (those signed by Debian's
  # archive keyring, in either format).
  local out="$APT_DIR/sources.list.d/debian-src.sources" f
  : >"$out.new"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /Signed-By:[^\n]*debian-archive-keyring/ && /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$f" >>"$out.new"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -E '/debian(-security)?/?[[:space:]]' |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >>"$APT_DIR/sources.list.d/debian-src.list.new" || true
  done
  if [ -s "$APT_DIR/sources.list.d/debian-src.list.new" ]; then
    mv "$APT_DIR/sources.list.d/debian-src.list.new" "$APT_DIR/sources.list.d/debian-src.list"
  else
    rm -f "$APT_DIR/sources.list.d/debian-src.list.new"
  fi
  if [ -s "$out.new" ]; then mv "$out.new" "$out"; else rm -f "$out.new"; fi
  ls "$APT_DIR"/sources.list.d/* >/dev/null 2>&1 || die "no Debian entry in the machine's apt sources"
  say "reading Debian's source index"
  apt-get "${APT_OPTS[@]}" update || fetch_failed "apt-get update of Debian's source index failed"
  apt_ready=1
}

# Sets srcdir: the unpacked source of package $1 at version $2 (or the newest).
fetch_source() {
  # No colon (a version's epoch) in the path: make reads it as a rule.
  local pkg="$1" want="$2" key="$SRC/$1_${2//:/_}"
  if [ ! -f "$key/.unpacked" ]; then
    apt_setup
    rm -rf "$key"
    mkdir -p "$key/tmp"
    say "fetching the source of $pkg"
    if ! (cd "$key/tmp" && apt-get "${APT_OPTS[@]}" source "$pkg=$want" >"$key/fetch.log" 2>&1); then
      say "$pkg $want is no longer in the archive; taking the newest"
      (cd "$key/tmp" && apt-get "${APT_OPTS[@]}" source "$pkg" >"$key/fetch.log" 2>&1) ||
        { cat "$key/fetch.log"; fetch_failed "apt-get source $pkg failed"; }
    fi
    local d
    d="$(find "$key/tmp" -mindepth 1 -maxdepth 1 -type d | head -1)"
    [ -n "$d" ] || die "apt-get source $pkg unpacked nothing"
    mv "$d" "$key/source"
    sed -n 's/^Version: //p' "$key"/tmp/*.dsc | head -1 >"$key/version"
    rm -rf "$key/tmp"
    touch "$key/.unpacked"
  fi
  srcdir="$key/source"
  got_version="$(cat "$key/version")"
}

installed_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true
}

build_deps() {
  mkdir -p "$PREFIX" "$STAMPS" "$WORK" "$SRC"
  local line name pkg bin deps want stamp recipe_hash dep_stamps d
  local t_all=$SECONDS
  for line in "${LIBS[@]}"; do
    read -r name pkg bin deps <<<"$line"
    want="$(installed_version "$bin")"
    if [ -z "$want" ]; then
      [ "$pkg" = "-" ] && die "$bin is not installed"
      apt_setup
      want="$(apt-cache "${APT_OPTS[@]}" showsrc "$pkg" | sed -n 's/^Version: //p' | sort -V | tail -1)"
    fi
    recipe_hash="$(declare -f "build_$name" cmake_dep write_pc | cat - "$TOOLCHAIN" | sha256sum | cut -c1-16)"
    dep_stamps=""
    for d in $deps; do dep_stamps+="$(cat "$STAMPS/$d" 2>/dev/null || echo missing)|"; done
    stamp="$name $want $recipe_hash $(echo "$dep_stamps" | sha256sum | cut -c1-16)"
    if [ -f "$STAMPS/$name" ] && [ "$(cat "$STAMPS/$name")" = "$stamp" ]; then
      continue
    fi
    rm -f "$COMPLETE"
    if [ "$pkg" = "-" ]; then
      srcdir=""; got_version="$want"
    else
      fetch_source "$pkg" "$want"
    fi
    src="$srcdir"
    bld="$WORK/$name"
    version_up="${got_version#*:}"
    version_up="${version_up%%[-+~]*}"
    rm -rf "$bld" "$bld".*.log "$bld".log
    mkdir -p "$bld"
    say "building $name $got_version"
    local t0=$SECONDS
    # The recipe in a subshell of its own, where any failing step stops it.
    set +e
    (set -e; "build_$name")
    local rc=$?
    set -e
    [ $rc -eq 0 ] || die "building $name failed (logs in $WORK)"
    echo "$stamp" >"$STAMPS/$name"
    say "built $name in $((SECONDS - t0)) s"
    rm -rf "$bld"
  done
  touch "$COMPLETE"
  say "prefix $PREFIX complete ($((SECONDS - t_all)) s)"
}

build_engine() {
  [ -f "$COMPLETE" ] || die "the prefix $PREFIX is not complete: run scripts/windows_build.sh (make windows)"
  local t0=$SECONDS
  mkdir -p "$BUILD_DIR"
  cmake -S "$repo" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DEXAM_ENGINE_WIN_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release \
    -DEXAM_ENGINE_BUILD_TESTS=OFF -DEXAM_ENGINE_BUILD_BENCH=OFF >"$BUILD_DIR/configure.log" 2>&1 ||
    { tail -40 "$BUILD_DIR/configure.log"; die "configuring the engine for Windows failed"; }
  cmake --build "$BUILD_DIR" -j "$JOBS" --target exam_engine >"$BUILD_DIR/build.log" 2>&1 ||
    { grep -E 'error|Error' "$BUILD_DIR/build.log" | head -40; die "building exam_engine.exe failed ($BUILD_DIR/build.log)"; }
  local exe="$BUILD_DIR/exam_engine.exe"
  [ -f "$exe" ] || die "no $exe after the build"
  # Only the system's DLLs may be named in its import table.
  local dlls bad
  dlls="$($HOST-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)"
  bad="$(echo "$dlls" | grep -viE '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|ws2_32|msvcrt|ucrtbase|shlwapi|comdlg32|bcrypt|crypt32|rpcrt4|version|winmm|api-ms-win-.*)\.dll$' || true)"
  if [ -n "$bad" ]; then
    die "$exe needs DLLs that Windows does not ship: $(echo "$bad" | tr '\n' ' ')"
  fi
  say "built $exe ($(stat -c %s "$exe") bytes, $((SECONDS - t0)) s; DLLs: $(echo "$dlls" | tr '\n' ' '))"
}

# One build of the prefix at a time; the engine's builds only read it.
mkdir -p "$WIN_ROOT"
exec 9>"$WIN_ROOT/.lock"
deps_locked() { flock 9; build_deps; flock -s 9; }

case "$mode" in
  all) need_tools; deps_locked; build_engine ;;
  deps) need_tools; deps_locked ;;
  engine) need_tools; flock -s 9; build_engine ;;
  for-test)
    if ! command -v wine64 >/dev/null 2>&1 && ! command -v wine >/dev/null 2>&1 &&
       [ ! -x /usr/lib/wine/wine64 ]; then
      say "SKIPPED: wine is not installed, so exam_engine.exe could not run here (not built)"
      exit 0
    fi
    [ -f "$COMPLETE" ] || say "no Windows prefix at $PREFIX yet: building it (about 5 minutes on 15 cores)"
    need_tools
    deps_locked
    build_engine
    ;;
esac
