#!/usr/bin/env bash
# Opens 100 MiB of Russian text in UTF-8, Windows-1251, KOI8-R and CP866
# through the window (bench_open), each beside a 1 KiB file and `cat`.
#   bench_open.sh BENCH_OPEN [MiB = 100] [runs = 5]
set -euo pipefail
bench="$1"
mib="${2:-100}"
runs="${3:-5}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/russian_text.sh"
# Only what CP866 holds, so that all four encodings hold the same text.
russian_text "$mib" "$dir/utf-8.txt" CP866
for enc in CP1251 KOI8-R CP866; do iconv -c -f UTF-8 -t "$enc" "$dir/utf-8.txt" > "$dir/$enc.txt"; done
for f in utf-8 CP1251 KOI8-R CP866; do
  "$bench" "$dir/$f.txt" "$runs" | tail -1
done
