# Sourced by the benchmark scripts: real Russian text, the messages of
# Debian's Russian catalogues, repeated to a size.
#   russian_text MIB OUT [ENCODING]
# writes MIB MiB of it to OUT in UTF-8 (a character the cut falls inside is
# left out); with ENCODING, only the characters that encoding can hold.
russian_text() {
  local mib="$1" out="$2" keep="${3:-}" seed="$2.seed"
  for mo in /usr/share/locale/ru/LC_MESSAGES/*.mo; do
    msgunfmt "$mo" 2>/dev/null | sed -n 's/^msgstr "\(.*\)"$/\1/p' | grep -v '^$' || true
  done | if [ -n "$keep" ]; then iconv -f UTF-8 -t "$keep" -c | iconv -f "$keep" -t UTF-8; else cat; fi > "$seed"
  [ -s "$seed" ] || { echo "no Russian catalogues to take text from" >&2; return 1; }
  while [ "$(stat -c %s "$seed")" -lt $((mib * 1048576)) ]; do cat "$seed" "$seed" > "$seed.2" && mv "$seed.2" "$seed"; done
  { head -c $((mib * 1048576)) "$seed" | iconv -f UTF-8 -t UTF-8 -c 2>/dev/null || true; } > "$out"
  rm -f "$seed"
}
