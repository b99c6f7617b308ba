#!/usr/bin/env bash
# Compiles every source file of the engine with the mingw-w64 cross compiler
# (compile only, no link), so that code behind _WIN32 and anything that only
# builds against glibc shows its faults here rather than on the Windows build.
#
#   scripts/windows_compile_check.sh <work-dir> <search-dir>...
#
# The dependency headers are the ones this machine builds with. Putting a host
# include folder such as /usr/include on the path would mix glibc's headers
# with mingw's, so <work-dir>/include gets links to exactly the dependency
# headers listed below, each taken from the first <search-dir> that holds it
# (CMake passes the include folders of the packages it found).
#
# Exit status: 0 every file compiled, 1 a file failed (or a header is
# missing), 77 no cross compiler (the check is skipped).
# MINGW_CXX names the compiler; JOBS the number of compiles run side by side;
# GENERATED_INCLUDE_DIR the folder of the headers the build writes.
set -uo pipefail

SKIP=77
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: $0 <work-dir> <search-dir>..." >&2
  exit 1
fi
work="$1"
shift
search_dirs=("$@")

# The posix thread model gives <mutex> and <thread>, as MSVC's library does.
cxx="${MINGW_CXX:-}"
if [ -z "$cxx" ]; then
  for c in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
    if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
  done
fi
if [ -z "$cxx" ] || ! command -v "$cxx" >/dev/null 2>&1; then
  echo "windows compile check: SKIPPED: no mingw-w64 cross compiler" \
       "(x86_64-w64-mingw32-g++, Debian package g++-mingw-w64-x86-64)"
  exit $SKIP
fi

# Dependency headers the engine's sources include (directly or through the
# headers of another dependency). A header a source starts to use goes here.
entries=(
  mupdf                                   # MuPDF
  opencv2                                 # OpenCV core, imgproc
  nlohmann                                # nlohmann/json
  pcre2.h                                 # PCRE2
  unicode                                 # ICU
  ft2build.h freetype                     # FreeType
  png.h pngconf.h pnglibconf.h            # libpng
  zlib.h zconf.h                          # zlib
  jpeglib.h jconfig.h jmorecfg.h jerror.h # libjpeg-turbo
  libdeflate.h                            # libdeflate
  tiffio.h tiff.h tiffconf.h tiffvers.h   # libtiff
  webp                                    # libwebp
)

inc="$work/include"
rm -rf "$inc"
mkdir -p "$inc"
not_found=()
for e in "${entries[@]}"; do
  found=""
  for d in "${search_dirs[@]}"; do
    if [ -n "$d" ] && [ -e "$d/$e" ]; then found="$d/$e"; break; fi
  done
  if [ -n "$found" ]; then
    ln -s "$found" "$inc/$e"
  else
    not_found+=("$e")
  fi
done
if [ ${#not_found[@]} -gt 0 ]; then
  # Only a fault when a source includes one of them: the compile then names it.
  echo "windows compile check: not installed here: ${not_found[*]}"
fi

cd "$root" || exit 1
sources=()
for f in common/src/*.cpp pdf_splitter/src/*.cpp visual_tracer/src/*.cpp image_validator/src/*.cpp \
         figure_generator/src/*.cpp figure_generator/src/*/*.cpp font_scanner/src/*.cpp exam_engine/*.cpp; do
  [ -f "$f" ] && sources+=("$f")
done
flags=(-std=c++20 -fsyntax-only -Wall -isystem "$inc" -Iexam_engine)
# GENERATED_INCLUDE_DIR: headers the build writes (the version header).
[ -n "${GENERATED_INCLUDE_DIR:-}" ] && flags+=("-I$GENERATED_INCLUDE_DIR")
for d in */include; do
  [ -d "$d" ] && flags+=("-I$d")
done
# The figure pass's steps include each other from their module's src folder.
flags+=("-Ifigure_generator/src")

log="$work/logs"
rm -rf "$log"
mkdir -p "$log"
echo "windows compile check: $cxx, ${#sources[@]} files"
export cxx log
printf '%s\n' "${sources[@]}" |
  xargs -P "${JOBS:-4}" -I{} bash -c '
    f="$1"; shift
    out="$log/$(echo "$f" | tr / _).txt"
    if "$cxx" "$@" "$f" >"$out" 2>&1; then rm -f "$out"; else echo "$f" >"$out.failed"; fi
  ' _ {} "${flags[@]}"

failed=0
for f in "${sources[@]}"; do
  out="$log/$(echo "$f" | tr / _).txt"
  if [ -f "$out.failed" ]; then
    failed=$((failed + 1))
    echo "windows compile check: FAILED $f"
    sed 's/^/    /' "$out" | head -40
  fi
done
if [ $failed -gt 0 ]; then
  echo "windows compile check: $failed of ${#sources[@]} files do not compile for Windows" \
       "(a dependency header missing from the list in scripts/windows_compile_check.sh shows as" \
       "'No such file or directory')"
  exit 1
fi
echo "windows compile check: all ${#sources[@]} files compile"
exit 0
