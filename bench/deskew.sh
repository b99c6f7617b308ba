#!/bin/sh
# Whole-process cost of `exam_engine deskew-image` on the benchmark pages,
# next to the in-process figures of bench_deskew.
#   bench/deskew.sh [build-dir]     (default: build)
set -e
BUILD=${1:-build}
BENCH="$BUILD/bench/bench_deskew"
ENGINE="$BUILD/exam_engine"
DIR="${TMPDIR:-/tmp}/bench_deskew"
# The file benchmarks write the three tilted pages into $DIR.
"$BENCH" --benchmark_filter='BM_DeskewImageFile' >/dev/null 2>&1
for kind in box lines text; do
  in="$DIR/page_$kind.png"
  out="$DIR/page_${kind}_cli.png"
  start=$(date +%s.%N)
  result=$("$ENGINE" deskew-image "$in" "$out" 2>/dev/null)
  end=$(date +%s.%N)
  printf '%-5s %6.0f ms  %s\n' "$kind" "$(echo "($end - $start) * 1000" | bc)" "$result"
done
