#!/usr/bin/env bash
# Throughput and peak memory of vemtor-convert on a large generated input.
# Usage: bench/bench_convert_cli.sh path/to/vemtor-convert [megabytes]
set -euo pipefail
tool=${1:?path to vemtor-convert}
size=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

yes 'Съешь же ещё этих мягких французских булок, да выпей чаю. Ghbdtn!' |
  head -c "$((size * 1000000))" | iconv -c -f utf-8 -t utf-8 2>/dev/null > "$work/text.utf8" || true
head -c "$((size * 1000000))" /dev/urandom > "$work/bytes.bin"
printf 'a password\n' > "$work/password"

run() {
  local label=$1; shift
  /usr/bin/time -f "$label: %e s, peak %M KB" "$tool" "$@" > /dev/null
}
run "latinize, utf-8" latinize "$work/text.utf8"
run "swap-layout, utf-8" swap-layout "$work/text.utf8"
run "encrypt 1, utf-8" encrypt --password-file "$work/password" "$work/text.utf8"
for method in 1 2 3; do
  run "encrypt $method, cp1251" encrypt -e cp1251 -m "$method" --password-file "$work/password" "$work/bytes.bin"
done
