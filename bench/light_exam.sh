#!/usr/bin/env bash
# Writes a light exam-like PDF of PAGES A4 pages (simple pages: rules, two
# columns of numbered questions with text lines, one framed grid with a curve
# per column), the paper of the split benchmarks.
#
#   bench/light_exam.sh PAGES OUT.pdf
set -euo pipefail
pages=${1:?pages}
out=${2:?output pdf}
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

files=()
for ((p = 1; p <= pages; p++)); do
  make_page "$p" "$work/p$p.txt"
  files+=("$work/p$p.txt")
done
mutool create -o "$out" "${files[@]}"
