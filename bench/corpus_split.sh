#!/usr/bin/env bash
# Splits every PDF of the shared corpus in two-column mode and checks each run:
# exit status 0, a success line, two images per page, no whole-page file left,
# and a vector_meta.json with one record per image, in the same order.
#
#   bench/corpus_split.sh [build_dir] [corpus_dir] [dpi=150]
set -uo pipefail
build_dir=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
corpus=${2:-$here/../../shared/corpus}
dpi=${3:-150}
engine="$build_dir/exam_engine"
[ -x "$engine" ] || { echo "engine not found: $engine"; exit 1; }
if [ ! -d "$corpus" ]; then
  echo "corpus folder not found: $corpus (skipped)"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
shopt -s nullglob
for pdf in "$corpus"/*.pdf; do
  name=$(basename "$pdf" .pdf)
  out="$work/$name"
  t0=$(date +%s.%N)
  line=$("$engine" split "$pdf" "$out" --source-columns 2 --dpi "$dpi" | tail -1)
  rc=${PIPESTATUS[0]}
  t1=$(date +%s.%N)
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.2f", b-a}')
  verdict=$(LINE="$line" OUT="$out" python3 - <<'PY'
import json, os, sys
line = json.loads(os.environ["LINE"])
out = os.environ["OUT"]
if line.get("success") is not True:
    print("FAILED: " + str(line.get("error"))); sys.exit()
pages = line["pages"]
meta = json.load(open(os.path.join(out, "vector_meta.json"), encoding="utf-8"), object_pairs_hook=lambda kv: kv)
keys = [k for k, _ in meta]
problems = []
if len(pages) % 2: problems.append("odd image count")
if keys != pages: problems.append("metadata keys differ from the pages list")
if any(not os.path.isfile(p) for p in pages): problems.append("an image is missing")
left = [f for f in os.listdir(out) if f.endswith(".png") and not f.endswith(("_left.png", "_right.png"))]
if left: problems.append("whole-page files left: " + ", ".join(left[:3]))
print("ok, %d images" % len(pages) if not problems else "FAILED: " + "; ".join(problems))
PY
)
  [ "$rc" -eq 0 ] || verdict="FAILED: exit status $rc; $verdict"
  printf "%-28s %6ss  %s\n" "$name" "$secs" "$verdict"
  case "$verdict" in FAILED*) status=1 ;; esac
  rm -rf "$out"
done
exit $status
