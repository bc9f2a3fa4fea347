#!/usr/bin/env bash
# The find bar through the window over 100 MiB of Russian text (bench_find_bar):
# keystrokes in the find field, Replace all of every "у" (about a million) and its Undo.
#   bench_find_bar.sh BENCH_FIND_BAR [MiB = 100] [runs = 3]
set -euo pipefail
bench="$1"
mib="${2:-100}"
runs="${3:-3}"
export LC_ALL=C.UTF-8
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
# Real Russian text: the messages of Debian's Russian catalogues, as bench_search.sh takes them.
for mo in /usr/share/locale/ru/LC_MESSAGES/*.mo; do
  msgunfmt "$mo" 2>/dev/null | sed -n 's/^msgstr "\(.*\)"$/\1/p' | grep -v '^$' || true
done > "$dir/seed.txt"
[ -s "$dir/seed.txt" ] || { echo "no Russian catalogues to take text from" >&2; exit 1; }
while [ "$(stat -c %s "$dir/seed.txt")" -lt $((mib * 1048576)) ]; do cat "$dir/seed.txt" "$dir/seed.txt" > "$dir/t" && mv "$dir/t" "$dir/seed.txt"; done
head -c $((mib * 1048576)) "$dir/seed.txt" | { iconv -f UTF-8 -t UTF-8 -c 2>/dev/null || true; } > "$dir/ru.txt"
rm "$dir/seed.txt"
"$bench" "$dir/ru.txt" "сообщение" "у" "$runs"
