#!/usr/bin/env bash
# Real Russian and English text for the word fixer's statistics and its
# measurements, from what Debian installs: the messages of the Russian
# catalogues (msgstr) and their English originals (msgid), and the English
# of /usr/share/doc (READMEs, NEWS, changelogs, copyright files). Each
# catalogue and each package's documentation falls into one of two halves by
# its name (the low bit of the name's 32-bit FNV-1a hash): half 0 teaches
# the statistics (tools/make_layout_fix_statistics.sh), half 1 is kept for
# measuring (bench_fix_layout.sh, and the corpus test does the same split).
#   layout_fix_corpus.sh HALF OUTDIR      writes OUTDIR/ru.txt and OUTDIR/en.txt
set -euo pipefail
half="$1"
out="$2"
mkdir -p "$out"

fnv_half() {
  local s="$1" h=2166136261 i c
  for ((i = 0; i < ${#s}; i++)); do
    printf -v c '%d' "'${s:i:1}"
    h=$(( ((h ^ (c & 255)) * 16777619) & 0xFFFFFFFF ))
  done
  echo $((h & 1))
}

# One message a line, escapes undone; lines seen before are left out.
unescape() { sed -e 's/\\n/ /g' -e 's/\\t/ /g' -e 's/\\"/"/g' -e 's/\\\\/\\/g'; }

: > "$out/ru.txt"
: > "$out/en-msgid.txt"
for mo in /usr/share/locale/ru/LC_MESSAGES/*.mo; do
  [ -e "$mo" ] || continue
  [ "$(fnv_half "$(basename "$mo" .mo)")" = "$half" ] || continue
  po="$(msgunfmt "$mo" 2>/dev/null || true)"
  printf '%s\n' "$po" | sed -n 's/^msgstr "\(.\+\)"$/\1/p' | unescape >> "$out/ru.txt"
  printf '%s\n' "$po" | sed -n 's/^msgid "\(.\+\)"$/\1/p' | unescape >> "$out/en-msgid.txt"
done

: > "$out/en-doc.txt"
for dir in /usr/share/doc/*/; do
  name="$(basename "$dir")"
  [ "$(fnv_half "$name")" = "$half" ] || continue
  for f in "$dir"README* "$dir"NEWS* "$dir"changelog* "$dir"copyright "$dir"TODO*; do
    [ -f "$f" ] || continue
    case "$f" in
      *.gz) gzip -dc "$f" 2>/dev/null || true ;;
      *.html | *.htm | *.pdf | *.png) ;;
      *) cat "$f" ;;
    esac
  done >> "$out/en-doc.txt"
done

# Without repeats (licences and changelog lines recur across packages), and
# only valid UTF-8.
awk '!seen[$0]++' "$out/ru.txt" | iconv -f UTF-8 -t UTF-8 -c > "$out/ru.tmp" && mv "$out/ru.tmp" "$out/ru.txt"
cat "$out/en-msgid.txt" "$out/en-doc.txt" | awk '!seen[$0]++' | iconv -f UTF-8 -t UTF-8 -c > "$out/en.txt"
rm -f "$out/en-msgid.txt" "$out/en-doc.txt"
[ -s "$out/ru.txt" ] || { echo "layout_fix_corpus.sh: no Russian catalogues (gettext's msgunfmt and /usr/share/locale/ru)" >&2; exit 1; }
[ -s "$out/en.txt" ] || { echo "layout_fix_corpus.sh: no English documentation in /usr/share/doc" >&2; exit 1; }
