#!/usr/bin/env bash
# Demo job: make a small figure image and trim it with the autocrop command.
set -euo pipefail
build_dir=${1:-build}
out=$(mktemp -d)
"$build_dir/exam_engine_sample" "$out/figure.png" 2>/dev/null || true
"$build_dir/exam_engine" autocrop "$out/figure.png" "$out/figure_trimmed.png"
