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

# One A4 page: a header rule, two columns of numbered questions with dense
# text lines, a framed diagram with a grid and a curve in each column.
make_page() {
  local n=$1 out=$2
  awk -v n="$n" 'BEGIN {
    print "%%MediaBox 0 0 595 842"
    print "%%Font F1 Helvetica"
    print "%%Font F2 Helvetica-Oblique"
    print "1 w 40 800 m 555 800 l S"
    print "0.5 w 297.5 60 m 297.5 790 l S"
    for (col = 0; col < 2; col++) {
      x = 45 + col * 265
      y = 780
      for (q = 1; q <= 4; q++) {
        printf "BT /F1 10 Tf %d %d Td (%d.) Tj ET\n", x, y, (n - 1) * 8 + col * 4 + q
        y -= 14
        for (l = 0; l < 9; l++) {
          printf "BT /F1 9 Tf %d %d Td (The function f satisfies f\\(x\\) = 2x + %d for every real x; find the value of k.) Tj ET\n", x, y, l
          y -= 11
        }
        printf "BT /F2 9 Tf %d %d Td (x, y\\(t\\) and the point P) Tj ET\n", x + 10, y
        y -= 14
        if (q == 2) {
          printf "0.8 w %d %d 180 90 re S\n", x + 20, y - 90
          for (g = 1; g < 9; g++) printf "0.3 w %d %d m %d %d l S\n", x + 20 + g * 20, y - 90, x + 20 + g * 20, y
          printf "1.2 w %d %d m %d %d %d %d %d %d c S\n", x + 25, y - 85, x + 80, y - 10, x + 130, y - 80, x + 195, y - 5
          y -= 105
        }
      }
    }
  }' > "$out"
}

make_pdf() {
  local pages=$1 out=$2 files=()
  for ((p = 1; p <= pages; p++)); do
    make_page "$p" "$work/p$p.txt"
    files+=("$work/p$p.txt")
  done
  mutool create -o "$out" "${files[@]}"
}

make_pdf 10 "$work/exam10.pdf"
make_pdf 30 "$work/exam30.pdf"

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
