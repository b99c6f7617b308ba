#!/usr/bin/env bash
# Demo job: make a small figure image and trim it with the autocrop command.
set -euo pipefail
build_dir=${1:-build}
out=$(mktemp -d "${TMPDIR:-/tmp}/exam_engine_demo.XXXXXX")
"$build_dir/make_sample_figure" "$out/figure.png"
echo "sample figure: $out/figure.png"
"$build_dir/exam_engine" autocrop "$out/figure.png" "$out/figure_trimmed.png"
echo "trimmed figure: $out/figure_trimmed.png"
