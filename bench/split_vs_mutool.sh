#!/usr/bin/env bash
# Compares `exam_engine split` of a 10-page two-column A4 exam-like PDF with
# `mutool draw` of the same pages at the same resolution (the floor: MuPDF's
# own rendering plus one PNG per page), at 150 dpi (the command's default) and
# at 300 dpi, in the same run. Also reports peak memory for 10 and 30 pages,
# which must not grow with the page count.
#
#   bench/split_vs_mutool.sh [build_dir] [runs=3]
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
runs=${2:-3}
engine="$build_dir/exam_engine"
command -v mutool >/dev/null || { echo "mutool not found (mupdf-tools)"; exit 1; }
[ -x "$engine" ] || { echo "engine not found: $engine"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

here=$(cd "$(dirname "$0")" && pwd)
"$here/light_exam.sh" 10 "$work/exam10.pdf"
"$here/light_exam.sh" 30 "$work/exam30.pdf"

# Best of `runs` wall-clock times in seconds for a command.
best_time() {
  local best=""
  for ((r = 0; r < runs; r++)); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    t1=$(date +%s.%N)
    best=$(awk -v a="$best" -v b="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y-x}')" 'BEGIN{print (a=="" || b<a) ? b : a}')
  done
  echo "$best"
}

split_run() {
  rm -rf "$work/out" && "$engine" split "$work/exam10.pdf" "$work/out" --source-columns 2 --dpi "$1"
}
mutool_run() {
  rm -rf "$work/mt" && mkdir -p "$work/mt" && mutool draw -q -r "$1" -o "$work/mt/page%d.png" "$work/exam10.pdf"
}

status=0
for dpi in 150 300; do
  ts=$(best_time split_run "$dpi")
  tm=$(best_time mutool_run "$dpi")
  ratio=$(awk -v a="$ts" -v b="$tm" 'BEGIN{printf "%.2f", a/b}')
  printf "dpi %3d: split %.3f s, mutool draw %.3f s, ratio %sx\n" "$dpi" "$ts" "$tm" "$ratio"
done

if [ -x /usr/bin/time ]; then
  for pages in 10 30; do
    rm -rf "$work/out"
    rss=$(/usr/bin/time -f "%M" "$engine" split "$work/exam$pages.pdf" "$work/out" --source-columns 2 2>&1 >/dev/null | tail -1)
    echo "peak memory, $pages pages at 150 dpi: ${rss} KB"
  done
fi
exit $status
