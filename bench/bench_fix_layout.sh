#!/usr/bin/env bash
# The word fixer on real text with 10% of its words switched to the wrong
# layout (bench_fix_layout: restored and spoiled words beside a dictionary
# lookup and a bigram scorer, and FixLayoutWords' speed on one core), then
# `vemtor-convert fix-layout` over the same corpus repeated to MiB, beside
# `cat` and `vemtor-convert swap-layout`, CPU time of one run each (best of
# runs).
#   bench_fix_layout.sh BUILD_FOLDER [MiB = 32] [runs = 3] [words = 150000]
# words: of each language in the corpus; 2000000 makes a corpus of about
# 17.8 MiB, so that 16 MiB of it are measured without a repeat.
set -euo pipefail
build="$1"
mib="${2:-32}"
runs="${3:-3}"
words="${4:-150000}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$build/bench/bench_fix_layout" --mib "$mib" --words "$words" --save "$dir/corpus.txt"
while [ "$(stat -c %s "$dir/corpus.txt")" -lt $((mib * 1048576)) ]; do
  cat "$dir/corpus.txt" "$dir/corpus.txt" > "$dir/t" && mv "$dir/t" "$dir/corpus.txt"
done
{ head -c $((mib * 1048576)) "$dir/corpus.txt" | iconv -f UTF-8 -t UTF-8 -c 2>/dev/null || true; } > "$dir/input.txt"
size=$(stat -c %s "$dir/input.txt")
best() { # the least user+system CPU seconds of `runs` runs of the command
  local least=""
  for ((i = 0; i < runs; i++)); do
    local t
    t=$( { /usr/bin/time -f '%U %S' "$@" < "$dir/input.txt" > /dev/null; } 2>&1 | tail -1 | awk '{print $1 + $2}')
    if [ -z "$least" ] || awk -v a="$t" -v b="$least" 'BEGIN { exit !(a < b) }'; then least="$t"; fi
  done
  echo "$least"
}
echo
printf '%-40s %10s %10s\n' "command ($((size / 1048576)) MiB)" "CPU s" "MB/s"
for name in cat swap-layout fix-layout; do
  case "$name" in
    cat) t=$(best cat) ;;
    *) t=$(best "$build/cli/vemtor-convert" "$name") ;;
  esac
  printf '%-40s %10s %10s\n' "$name" "$t" "$(awk -v s="$size" -v t="$t" 'BEGIN { if (t > 0) printf "%.0f", s / t / 1e6; else print "-" }')"
done
