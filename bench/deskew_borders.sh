#!/usr/bin/env bash
# The table of bench_deskew_borders run through two engines' `deskew-image`:
# every page (three drawn exam pages and any page images given, tilted from
# -3.5 to 3.5 degrees, five borders, clean and noisy) with the angle and
# wall time of each engine, and the pages on which the two disagree.
#
#   bench/deskew_borders.sh OLD_ENGINE NEW_ENGINE [build_dir=build] [page.png ...]
#
# The pages are written one tilt at a time into a temporary folder, so the
# disk holds about fifty of them at once. At the end: for each border, how
# many pages get (within 0.1 degrees) the angle of the same page without a
# border under each engine, and each engine's mean and slowest time; and the
# unbordered pages whose angle moved by more than 0.05 degrees.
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
    printf "%-34s %8s %8s %8s %8s%s\n" "$name" "$a_old" "$a_new" "$ms_old" "$ms_new" "$mark" | tee -a "$work/rows"
  done
done
echo "$changed of $total pages changed their angle"

# A page's name is <base>_<border>_<clean|noisy>_<tilt>; its unbordered twin
# has the border "none".
awk '
  function border(n,  f, k) { k = split(n, f, "_"); return f[k - 2] }
  function twin(n,  f, k, i, t) {
    k = split(n, f, "_"); f[k - 2] = "none"; t = f[1]
    for (i = 2; i <= k; i++) t = t "_" f[i]
    return t
  }
  function abs(x) { return x < 0 ? -x : x }
  { name[NR] = $1; a_old[$1] = $2; a_new[$1] = $3; b = border($1)
    n[b]++; sum_old[b] += $4; sum_new[b] += $5
    if ($4 > max_old[b]) max_old[b] = $4
    if ($5 > max_new[b]) max_new[b] = $5 }
  END {
    printf "\n%-12s %5s %16s %16s %18s %18s\n", "border", "pages", "old = no border", "new = no border", "old ms mean/max", "new ms mean/max"
    split("none left left-tilted all all-tilted", order, " ")
    for (i = 1; i <= 5; i++) {
      b = order[i]; if (!n[b]) continue
      same_old = same_new = 0
      for (r = 1; r <= NR; r++) {
        p = name[r]; if (border(p) != b) continue
        t = twin(p); if (!(t in a_new)) continue
        if (abs(a_old[p] - a_old[t]) <= 0.1 + 1e-9) same_old++
        if (abs(a_new[p] - a_new[t]) <= 0.1 + 1e-9) same_new++
      }
      printf "%-12s %5d %16s %16s %18s %18s\n", b, n[b], b == "none" ? "" : same_old, b == "none" ? "" : same_new,
        sprintf("%.0f/%.0f", sum_old[b] / n[b], max_old[b]), sprintf("%.0f/%.0f", sum_new[b] / n[b], max_new[b])
    }
    moved = 0
    for (r = 1; r <= NR; r++) {
      p = name[r]
      if (border(p) == "none" && abs(a_new[p] - a_old[p]) > 0.05 + 1e-9) { printf "unbordered page moved: %s %s -> %s\n", p, a_old[p], a_new[p]; moved++ }
    }
    printf "%d unbordered pages moved by more than 0.05 degrees\n", moved
  }' "$work/rows"
