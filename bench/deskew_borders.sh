#!/usr/bin/env bash
# The table of bench_deskew_borders run through two engines' `deskew-image`:
# every page (three drawn exam pages and any page images given, tilted from
# -3.5 to 3.5 degrees, five borders, clean and noisy) with the angle and
# wall time of each engine, and the pages on which the two disagree.
#
#   bench/deskew_borders.sh OLD_ENGINE NEW_ENGINE [build_dir=build] [page.png ...]
#
# The pages are written one tilt at a time into a temporary folder, so the
# disk holds about fifty of them at once.
set -euo pipefail
old=${1:?old engine}
new=${2:?new engine}
build=${3:-build}
shift $(($# < 3 ? $# : 3))
table="$build/bench/bench_deskew_borders"
[ -x "$table" ] || { echo "build bench_deskew_borders first ($table)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds and the angle of one deskew-image run.
run() {
  local t0 t1 line
  t0=$(date +%s.%N)
  line=$("$1" deskew-image "$2" "$work/out.png" 2>/dev/null | tail -1)
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v l="$line" 'BEGIN {
    match(l, /"deskew_angle": -?[0-9.]+/); v = substr(l, RSTART + 16, RLENGTH - 16); printf "%.2f %.0f\n", v, (b - a) * 1000 }'
}

printf "%-34s %8s %8s %8s %8s\n" page old new "old ms" "new ms"
changed=0
total=0
for t in $(seq -3.5 0.5 3.5); do
  tilt=$(printf "%+.1f" "$t")
  rm -rf "$work/pages"
  "$table" --out "$work/pages" --only "_$tilt" "$@" >/dev/null
  for page in "$work"/pages/*.png; do
    name=$(basename "$page" .png)
    read -r a_old ms_old < <(run "$old" "$page")
    read -r a_new ms_new < <(run "$new" "$page")
    mark=""
    if [ "$a_old" != "$a_new" ]; then
      mark="  changed"
      changed=$((changed + 1))
    fi
    total=$((total + 1))
    printf "%-34s %8s %8s %8s %8s%s\n" "$name" "$a_old" "$a_new" "$ms_old" "$ms_new" "$mark"
  done
done
echo "$changed of $total pages changed their angle"
