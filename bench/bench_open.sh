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
# Real Russian text: the messages of Debian's Russian catalogues.
for mo in /usr/share/locale/ru/LC_MESSAGES/*.mo; do
  msgunfmt "$mo" 2>/dev/null | sed -n 's/^msgstr "\(.*\)"$/\1/p' | grep -v '^$' || true
done | iconv -f UTF-8 -t CP866 -c | iconv -f CP866 -t UTF-8 > "$dir/seed.txt"
[ -s "$dir/seed.txt" ] || { echo "no Russian catalogues to take text from" >&2; exit 1; }
while [ "$(stat -c %s "$dir/seed.txt")" -lt $((mib * 1048576)) ]; do cat "$dir/seed.txt" "$dir/seed.txt" > "$dir/t" && mv "$dir/t" "$dir/seed.txt"; done
# The cut may fall inside a character: iconv leaves it out, and says so.
{ head -c $((mib * 1048576)) "$dir/seed.txt" | iconv -f UTF-8 -t UTF-8 -c 2>/dev/null || true; } > "$dir/utf-8.txt"
rm "$dir/seed.txt"
for enc in CP1251 KOI8-R CP866; do iconv -c -f UTF-8 -t "$enc" "$dir/utf-8.txt" > "$dir/$enc.txt"; done
for f in utf-8 CP1251 KOI8-R CP866; do
  "$bench" "$dir/$f.txt" "$runs" | tail -1
done
