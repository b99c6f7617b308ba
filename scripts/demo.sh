#!/usr/bin/env bash
# Demo job on the bundled sample exam (tools/sample_exam): split it into column
# images with vector_meta.json, build the exam document from it as the host
# does and run the figure pass over it (figures, the table beside a figure,
# answer options cut as small pictures or drawn as number lines), run it again
# on the same exam read as a scan (everything cut from the column images), cut
# the first question's figure at 600 DPI (snapped to the drawing cluster the
# split recorded), trim a generated figure image with autocrop, and end with a
# summary line of each pass and the review sheet of both.
# Everything is written into demo/ at the repository root (ignored by git),
# which each run empties first, so it always holds the last run only.
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/demo"
rm -rf "$out"
mkdir -p "$out"

mutool create -o "$out/sample_exam.pdf" "$here/tools/sample_exam/page1.txt" "$here/tools/sample_exam/page2.txt"
echo "sample exam: $out/sample_exam.pdf"

echo "== split (two columns)"
"$build_dir/exam_engine" split "$out/sample_exam.pdf" "$out/pages" --source-columns 2

echo "== exam document: the sample's reading with _vector_crop blocks from vector_meta.json"
"$build_dir/build_exam_document" "$out/pages/vector_meta.json" "$here/tools/sample_exam/reading.json" "$out/exam.json"
echo "== generate-figures"
# The pass's lines are kept for the summary and the review sheet.
start=$(date +%s.%N)
"$build_dir/exam_engine" generate-figures "$out/exam.json" "$out/figures" | tee "$out/generate_figures.log"
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
echo "figure images in $out/figures; rewritten exam document: $out/exam.json"

echo "== the same exam read as a scan: no PDF references, every image cut from the column images"
"$build_dir/build_exam_document" "$out/pages/vector_meta.json" "$here/tools/sample_exam/reading.json" \
  "$out/exam_scanned.json" --scanned
start=$(date +%s.%N)
"$build_dir/exam_engine" generate-figures "$out/exam_scanned.json" "$out/figures_scanned" --engine-mode scanned \
  | tee "$out/generate_figures_scanned.log"
seconds_scanned=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
echo "figure images in $out/figures_scanned; rewritten exam document: $out/exam_scanned.json"

echo "== crop of question 1's figure, snapped to the recorded drawing cluster"
"$build_dir/exam_engine" crop "$out/sample_exam.pdf" 0 "$out/q1_figure.png" \
  --box2d "140,130,360,460" --vector-meta "$out/pages/vector_meta.json" --image-path "$out/pages/page_1_left.png"

echo "== autocrop of a generated figure image"
"$build_dir/make_sample_figure" "$out/figure.png"
"$build_dir/exam_engine" autocrop "$out/figure.png" "$out/figure_trimmed.png"
echo "outputs in $out"

# Last: what each pass produced and how (one line each), and the page that
# shows both passes: the doubtful items first, the questions, every page with
# its boxes and every image beside the page region it was cut from. Its path
# is the last line.
echo "== review sheet"
"$build_dir/review_sheet" "$out/exam.json" --pass-log "$out/generate_figures.log" --seconds "$seconds" \
  --second "$out/exam_scanned.json" --second-engine-mode scanned \
  --second-pass-log "$out/generate_figures_scanned.log" --second-seconds "$seconds_scanned"
