#!/usr/bin/env bash
# Makes convert/layout_fix_statistics.inc, the letter trigrams and frequent
# words of the word fixer, from the half of Debian's Russian catalogues and
# English documentation that bench/layout_fix_corpus.sh sets aside for it,
# the Russian and English fortune cookies (fortunes-ru, fortunes: everyday
# prose, where the catalogues are interface text with few pronouns), and the
# Hunspell dictionaries. Run by hand when the statistics should
# change; the output is checked in, so that every build has the same model.
#   make_layout_fix_statistics.sh BUILD_FOLDER
# (BUILD_FOLDER holds a build of the target layout_fix_make_model.)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
tool="$build/convert/layout_fix_make_model"
[ -x "$tool" ] || { echo "build the target layout_fix_make_model in $build first" >&2; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
bash "$root/bench/layout_fix_corpus.sh" 0 "$dir"
fortunes=/usr/share/games/fortunes
[ -d "$fortunes/ru" ] || { echo "install fortunes-ru and fortunes" >&2; exit 1; }
for f in "$fortunes"/ru/*; do
  case "$f" in *.dat | *.u8) continue ;; esac
  grep -av '^%$' "$f" | iconv -f UTF-8 -t UTF-8 -c
done >> "$dir/ru.txt"
for f in "$fortunes"/*; do
  [ -f "$f" ] || continue
  case "$f" in *.dat | *.u8) continue ;; esac
  grep -av '^%$' "$f" | iconv -f UTF-8 -t UTF-8 -c
done >> "$dir/en.txt"
"$tool" statistics "$root/convert/layout_fix_statistics.inc" "$dir/ru.txt" "$dir/en.txt" \
  /usr/share/hunspell/ru_RU.aff /usr/share/hunspell/ru_RU.dic /usr/share/hunspell/en_US.aff /usr/share/hunspell/en_US.dic
# Jargon of software documents that everyday English does not use stays out
# of the frequent words: the short and long forms of the word for a written
# technical description, singular and plural.
sed -i -E 's/\{"spe(c|cs|cification|cifications)", [0-9]+\}, ?//g' "$root/convert/layout_fix_statistics.inc"
