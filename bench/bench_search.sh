#!/usr/bin/env bash
# Find and Replace over 100 MiB of Russian text (bench_search), each figure
# beside grep's on the same file in the same run.
#   bench_search.sh BENCH_SEARCH [MiB = 100] [runs = 5]
# Prints, per row, the median time of `runs` of ours and of grep's, and their
# ratio. grep counts matching lines, we count matches: the counts are shown
# to say what was found, not to be compared.
set -euo pipefail
bench="$1"
mib="${2:-100}"
runs="${3:-5}"
export LC_ALL=C.UTF-8
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/russian_text.sh"
russian_text "$mib" "$dir/ru.txt"
iconv -c -f UTF-8 -t CP1251 "$dir/ru.txt" > "$dir/cp1251.txt"
file="$dir/ru.txt"
cat "$file" > /dev/null

# The median wall time in ms of `runs` runs of a command.
median_ms() {
  local times=()
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(date +%s%N)
    # Not into /dev/null: grep would stop at its first match.
    "$@" > "$dir/out" || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}'
}

printf '%-32s %10s %10s %7s   %-16s %s\n' "search" "ours (ms)" "grep (ms)" "ratio" "ours found" "pattern"
row() { # label flags grep-options pattern
  local label="$1" flags="$2" grepopts="$3" pattern="$4"
  local out ours theirs
  out=$("$bench" --runs "$runs" --flags "$flags" count "$file" "$pattern")
  ours=${out%% ms*}
  # shellcheck disable=SC2086
  theirs=$(median_ms grep $grepopts -c -- "$pattern" "$file")
  printf '%-32s %10s %10s %6.2fx   %-16s %s\n' "$label" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN {print a / b}')" "${out#*ms  }" "$pattern"
}
for p in "привет" "файл" "Не удалось"; do row "literal, match case (grep -F)" c "-F" "$p"; done
for p in "привет" "файл" "Не удалось"; do row "literal, any case (grep -i -F)" "" "-i -F" "$p"; done
for p in '[а-яё]+ость' 'фай[а-я]+' '[А-ЯЁ][а-яё]+ [0-9]+' 'ошибк[а-я]* [а-я]+' '[А-ЯЁ][а-яё]+\s+\d+'; do
  row "regex, match case (grep -P)" rc "-P" "$p"
done

echo
echo "Other searches (no reference):"
printf '  %-44s %s\n' "any case, whole words, other layout 'файл':" "$("$bench" --runs "$runs" --flags wo count "$file" файл)"
printf '  %-44s %s\n' "Windows-1251 storage, any case 'файл':" "$("$bench" --runs "$runs" --encoding cp1251 count "$dir/cp1251.txt" файл)"
printf '  %-44s %s\n' "Windows-1251 storage, regex 'фай[а-я]+':" "$("$bench" --runs "$runs" --encoding cp1251 --flags rc count "$dir/cp1251.txt" 'фай[а-я]+')"
printf '  %-44s %s\n' "snapshot for a worker thread:" "$("$bench" --runs "$runs" snapshot "$file")"
echo
echo "First match from the start, the slowest keystroke as the pattern is typed:"
for p in "файл" "Не удалось"; do
  printf '  %-44s %s\n' "literal '$p':" "$("$bench" --runs "$runs" first "$file" "$p")"
done
printf '  %-44s %s\n' "regex 'фай[а-я]+':" "$("$bench" --runs "$runs" --flags r first "$file" 'фай[а-я]+')"
echo
echo "Replace all (the new text), then the document's ReplaceAll and Undo:"
printf '  %-44s %s\n' "'м' -> 'mm', match case:" "$("$bench" --runs "$runs" --flags c replace "$file" м mm)"
printf '  %-44s %s\n' "regex '(ф)(айл)' -> '\$2\$1':" "$("$bench" --runs "$runs" --flags rc replace "$file" '(ф)(айл)' '$2$1')"
