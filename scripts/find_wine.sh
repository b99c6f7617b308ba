# Sourced by the Windows checks: find_wine sets $wine and $wineserver to the
# programs found (each empty when there is none). WINE names the wine to use;
# a path that does not exist finds none.
find_wine() {
  wine=""
  wineserver=""
  local w candidates=(wine64 wine /usr/lib/wine/wine64)
  if [ -n "${WINE:-}" ]; then candidates=("$WINE"); fi
  for w in "${candidates[@]}"; do
    if command -v "$w" >/dev/null 2>&1; then
      wine="$(command -v "$w")"
      break
    fi
  done
  for w in wineserver64 wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    if command -v "$w" >/dev/null 2>&1; then
      wineserver="$(command -v "$w")"
      break
    fi
  done
}
