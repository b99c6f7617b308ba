#!/usr/bin/env bash
# Cross-compiles the font scanner's Windows registry reader and font list with
# mingw-w64, then runs tests/windows/registry_check.cpp under wine against
# registry keys written here with `wine reg add`.
#
#   scripts/windows_font_check.sh [work-dir]     (WINE=/path/to/wine to choose one)
#
# Exit status: 0 passed, 1 failed (the cross-compile or a check), 77 the
# cross-compile passed but wine is missing or cannot start (the run is skipped).
set -uo pipefail

SKIP=77
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${1:-$(mktemp -d)}"
mkdir -p "$work"
exe="$work/registry_check.exe"

cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "windows check: $cxx not found (Debian package g++-mingw-w64-x86-64)" >&2
  exit 1
fi

# Every font_scanner source goes into the cross-build, so a heavy dependency
# creeping into the reader or the list logic shows up here. common/text.h is
# served by a small ICU-free stand-in (tests/windows/text_shim).
echo "windows check: cross-compiling with $cxx"
if ! "$cxx" -std=c++20 -O1 -Wall -Wextra \
    -I"$root/font_scanner/include" -I"$root/tests/windows/text_shim" \
    "$root"/font_scanner/src/*.cpp "$root/tests/windows/registry_check.cpp" \
    -static -ladvapi32 -o "$exe"; then
  echo "windows check: cross-compile failed" >&2
  exit 1
fi
echo "windows check: built $exe"

# Debian's wine package installs `wine`; wine64 alone installs only the loader.
# WINE names the one to use (a path that does not exist skips the run).
. "$(dirname "${BASH_SOURCE[0]}")/find_wine.sh"
find_wine
if [ -z "$wine" ]; then
  echo "windows check: SKIPPED the run: wine is not installed (Debian packages wine, wine64)"
  exit $SKIP
fi

# A throw-away prefix: nothing outside it is touched, and no display is needed.
prefix="$(mktemp -d "${TMPDIR:-/tmp}/ee-wine.XXXXXX")"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Arguments reach wine as UTF-8 only under a UTF-8 locale.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  if [ -n "$wineserver" ]; then timeout 30 "$wineserver" -k >/dev/null 2>&1; fi
  rm -rf "$prefix"
}
trap cleanup EXIT

# The first start builds the prefix (wineboot) and can be slow.
echo "windows check: starting wine ($wine)"
if ! timeout 300 "$wine" wineboot -i >/dev/null 2>&1; then
  echo "windows check: SKIPPED the run: wine could not start (wineboot failed or took over 300 s)"
  exit $SKIP
fi

reg_add() {  # key value-name
  timeout 30 "$wine" reg add "$1" /v "$2" /t REG_SZ /d "check.ttf" /f >/dev/null 2>&1
}

# Keep in step with the names registry_check.cpp expects.
check_key='HKCU\Software\ExamEngineCheck\Fonts'
user_fonts='HKCU\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
long_name="$(printf 'L%.0s' $(seq 300)) (TrueType)"
writes=()
for v in "Arial (TrueType)" "맑은 고딕 (TrueType)" "@Malgun Gothic (TrueType)" \
         "Sample Face (TrueType) (Extra)" "$long_name"; do
  writes+=("$check_key" "$v")
done
writes+=('HKCU\Software\ExamEngineCheck\글꼴' "Inside (TrueType)")
for v in "Arial (TrueType)" "맑은 고딕 (TrueType)" "Malgun Gothic Bold (TrueType)" \
         "@Malgun Gothic (TrueType)" "Sample Face (TrueType) (Extra)"; do
  writes+=("$user_fonts" "$v")
done
for ((i = 0; i < ${#writes[@]}; i += 2)); do
  if ! reg_add "${writes[i]}" "${writes[i + 1]}"; then
    echo "windows check: SKIPPED the run: wine reg add failed for ${writes[i]}"
    exit $SKIP
  fi
done

# Wine is up by now, so a run that does not finish is a fault of the program.
echo "windows check: running registry_check.exe under wine"
timeout 120 "$wine" "$exe"
rc=$?
if [ $rc -eq 124 ]; then
  echo "windows check: registry_check.exe did not finish within 120 s" >&2
  exit 1
fi
exit $rc
