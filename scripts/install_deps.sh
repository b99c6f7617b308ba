#!/usr/bin/env bash
# Installs the Debian packages the engine builds, tests and benchmarks with.
# Idempotent: installs only what is missing. Uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev libbrotli-dev
  libopencv-dev libpng-dev libdeflate-dev libtiff-dev libwebp-dev libpcre2-dev libicu-dev nlohmann-json3-dev
  liblapack-dev libblas-dev gfortran
  fonts-dejavu-core fonts-nanum
  libgtest-dev libgmock-dev libbenchmark-dev
  mupdf-tools time util-linux
  g++-mingw-w64-x86-64 nasm dpkg-dev
)
# OpenCV's archives call LAPACK and BLAS, whose archives come with their -dev
# packages and need the Fortran runtime's (gfortran brings it): with them the
# engine links OpenCV statically and starts faster (cmake/StaticOpenCV.cmake).
# nasm and dpkg-dev serve the Windows build (scripts/windows_build.sh:
# libjpeg-turbo's SIMD code, `apt-get source`). wine64 runs the cross-compiled
# Windows registry check and exam_engine.exe against the Linux executable; chromium loads the
# review sheet (tools/review_sheet) headless. Without them those checks are
# reported as skipped, so a machine that cannot install them still builds and tests.
# clang and its runtime build the libFuzzer targets of `make fuzz`; without
# them only that target is unavailable.
optional_packages=(wine64 chromium clang libclang-rt-14-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_optional=()
for p in "${optional_packages[@]}"; do installed "$p" || missing_optional+=("$p"); done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
  echo "deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  echo "deps: installing optional ${missing_optional[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" ||
    echo "deps: could not install ${missing_optional[*]}; the checks that need them will be skipped"
fi
