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
source "$(dirname "${BASH_SOURCE[0]}")/russian_text.sh"
russian_text "$mib" "$dir/ru.txt"
"$bench" "$dir/ru.txt" "сообщение" "у" "$runs"
