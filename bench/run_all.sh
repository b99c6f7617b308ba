#!/usr/bin/env bash
# Runs every benchmark: the bench_* executables and the comparison scripts.
set -uo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for exe in "$build_dir"/bench/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" || status=1
done
for script in "$here"/*.sh; do
  [ "$(basename "$script")" = "run_all.sh" ] && continue
  echo "== $(basename "$script")"
  bash "$script" "$build_dir" || status=1
done
exit $status
