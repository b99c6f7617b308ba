#!/usr/bin/env bash
# Compares `exam_engine crop` of a 150 x 100 pt figure at 600 DPI with
# `mutool draw -r 600` of the same A4 page, and reports the ratio. Two more
# reference points: `mutool draw -r 600` of a page that holds the figure alone
# (MuPDF rendering and PNG-encoding the same pixels, the floor for the crop),
# and the engine's start cost (a run that only prints its usage line).
#
# The figure is a framed grid with a curve, axis labels and a caption, placed
# in the left column of an exam-like page full of question text.
#
#   bench/crop_vs_mutool.sh [build_dir] [runs=5]
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
runs=${2:-5}
engine="$build_dir/exam_engine"
command -v mutool >/dev/null || { echo "mutool not found (mupdf-tools)"; exit 1; }
[ -x "$engine" ] || { echo "engine not found: $engine"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The figure's drawing, its lower-left corner at (fx, fy) in PDF user space.
figure_ops() {
  awk -v fx="$1" -v fy="$2" 'BEGIN {
    printf "0.8 w %g %g 150 100 re S\n", fx, fy
    for (g = 1; g < 10; g++) printf "0.3 w %g %g m %g %g l S\n", fx + g * 15, fy, fx + g * 15, fy + 100
    for (g = 1; g < 5; g++) printf "0.3 w %g %g m %g %g l S\n", fx, fy + g * 20, fx + 150, fy + g * 20
    printf "1.2 w %g %g m %g %g %g %g %g %g c S\n", fx + 5, fy + 5, fx + 50, fy + 95, fx + 100, fy + 10, fx + 145, fy + 90
    printf "0.2 0.4 0.8 rg %g %g 30 20 re f 0 g\n", fx + 100, fy + 60
    printf "BT /F1 8 Tf %g %g Td (O) Tj ET\n", fx + 2, fy + 2
    printf "BT /F1 8 Tf %g %g Td (x) Tj ET\n", fx + 140, fy + 3
    printf "BT /F2 8 Tf %g %g Td (y = f\\(x\\)) Tj ET\n", fx + 40, fy + 85
  }'
}

# Page: A4, two columns of question text, the figure at (60, 420) .. (210, 520)
# in top-left page points (PDF user space: lower-left corner at y = 322).
{
  echo "%%MediaBox 0 0 595 842"
  echo "%%Font F1 Helvetica"
  echo "%%Font F2 Helvetica-Oblique"
  awk 'BEGIN {
    print "1 w 40 800 m 555 800 l S"
    print "0.5 w 297.5 60 m 297.5 790 l S"
    for (col = 0; col < 2; col++) {
      x = 45 + col * 265
      for (y = 780; y > 60; y -= 11) {
        if (col == 0 && y < 540 && y > 300) continue
        printf "BT /F1 9 Tf %d %d Td (The function f satisfies f\\(x\\) = 2x + 1 for every x; find k.) Tj ET\n", x, y
      }
    }
  }'
  figure_ops 60 322
} > "$work/page.txt"
mutool create -o "$work/exam.pdf" "$work/page.txt"

# The figure alone on a page of its own size (plus the crop's 4 pt margins).
{
  echo "%%MediaBox 0 0 158 104"
  echo "%%Font F1 Helvetica"
  echo "%%Font F2 Helvetica-Oblique"
  figure_ops 4 4
} > "$work/figure.txt"
mutool create -o "$work/figure.pdf" "$work/figure.txt"

# box_2d of the figure on the 0..1000 scale of the whole page.
box=$(awk 'BEGIN { printf "%.4f,%.4f,%.4f,%.4f", 420 / 842 * 1000, 60 / 595 * 1000, 520 / 842 * 1000, 210 / 595 * 1000 }')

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

crop_run() { "$engine" crop "$work/exam.pdf" 0 "$work/crop.png" --box2d "$box"; }
page_run() { mutool draw -q -r 600 -o "$work/page600.png" "$work/exam.pdf" 1; }
figure_run() { mutool draw -q -r 600 -o "$work/figure600.png" "$work/figure.pdf" 1; }
start_run() { "$engine" autocrop || true; }

crop_run >/dev/null || { echo "crop failed"; exit 1; }
tc=$(best_time crop_run)
tp=$(best_time page_run)
tf=$(best_time figure_run)
ts=$(best_time start_run)

size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$work/crop.png" 2>/dev/null || echo "?")
printf "crop 150 x 100 pt at 600 dpi (%s px)   %.3f s\n" "$size" "$tc"
printf "mutool draw -r 600, whole page          %.3f s   ratio crop / page   %sx\n" "$tp" \
  "$(awk -v a="$tc" -v b="$tp" 'BEGIN{printf "%.2f", a/b}')"
printf "mutool draw -r 600, the figure's page   %.3f s   ratio crop / figure %sx\n" "$tf" \
  "$(awk -v a="$tc" -v b="$tf" 'BEGIN{printf "%.2f", a/b}')"
printf "engine start (usage line only)          %.3f s\n" "$ts"
