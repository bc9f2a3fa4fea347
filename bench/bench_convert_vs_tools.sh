#!/usr/bin/env bash
# vemtor-convert beside the tools a user would pick instead: cat (the
# ceiling), tr, sed, perl, uconv and openssl, timed with hyperfine.
#
#   bench/bench_convert_vs_tools.sh path/to/vemtor-convert [cp1251-MiB=256] [utf8-MiB=32] [rounds=5]
#
# Inputs: Russian sentences from the system's message catalogues
# (msgunfmt /usr/share/locale/ru/LC_MESSAGES/*.mo), repeated to the given
# sizes, in Windows-1251 and in UTF-8, read from the page cache; every output
# goes to /dev/null. The commands are timed in rounds, each round running all
# of them in turn; a ratio is taken within each round and the median over the
# rounds is printed. The slow peers (sed, perl, uconv) run on a slice of at
# most 8 MiB and are compared by throughput.
#
# Prints a Markdown table; the figures are ratios, never pass/fail.
set -euo pipefail
export LC_ALL=C

tool=$(realpath "${1:?path to vemtor-convert}")
cp_mib=${2:-256}
utf_mib=${3:-32}
rounds=${4:-5}
slow_mib=$(( cp_mib < 8 ? cp_mib : 8 ))
slow_utf_mib=$(( utf_mib < 8 ? utf_mib : 8 ))

for need in hyperfine iconv perl; do
  command -v "$need" >/dev/null || { echo "bench: $need is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ---- Inputs ----
{
  if command -v msgunfmt >/dev/null; then
    for mo in /usr/share/locale/ru/LC_MESSAGES/*.mo; do
      [ -e "$mo" ] && msgunfmt "$mo" 2>/dev/null || true
    done
  fi
  # A few sentences of our own, in case the system has no Russian catalogues.
  echo 'msgstr "Съешь же ещё этих мягких французских булок, да выпей чаю."'
  echo 'msgstr "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства."'
} | sed -n 's/^msgstr[^"]*"\(.*\)"$/\1/p' | perl -ne 'print if /[\xD0\xD1][\x80-\xBF]/' | sed 's/\\n/ /g' |
  iconv -c -f utf-8 -t cp1251 > sentences.cp1251

repeat_to() { # file MiB > out: the file repeated, cut to the size
  local file=$1 bytes=$(( $2 * 1024 * 1024 ))
  cp "$file" grow
  while [ "$(stat -c %s grow)" -lt "$bytes" ]; do cat grow grow > grow2; mv grow2 grow; done
  head -c "$bytes" grow
  rm -f grow
}
repeat_to sentences.cp1251 "$cp_mib" > big.cp1251
repeat_to sentences.cp1251 10 > ten.cp1251
head -c $(( slow_mib * 1024 * 1024 )) big.cp1251 > slice.cp1251
iconv -f cp1251 -t utf-8 sentences.cp1251 > sentences.utf8
# Cut at the last line end, so that the UTF-8 stays well-formed.
whole_lines() { perl -e 'local $/; my $d = <STDIN>; $d =~ s/[^\n]*\z//; print $d'; }
repeat_to sentences.utf8 "$utf_mib" | whole_lines > big.utf8
head -c $(( slow_utf_mib * 1024 * 1024 )) big.utf8 | whole_lines > slice.utf8
printf 'a password of some length\n' > password

# ---- The peers' programs ----
# tr with the very byte map vemtor-convert applies: its effect on all 256
# bytes, written as octal escapes.
tr_sets() { # operation -> "SET1 SET2" of the bytes it changes
  perl -e 'print pack("C*", 0..255)' > all.bin
  "$tool" "$1" -e cp1251 all.bin > all.out
  perl -e 'open my $a, "<:raw", "all.bin"; open my $b, "<:raw", "all.out"; local $/;
           my @a = unpack "C*", <$a>; my @b = unpack "C*", <$b>; my ($x, $y) = ("", "");
           for (0..255) { next if $a[$_] == $b[$_]; $x .= sprintf "\\%03o", $a[$_]; $y .= sprintf "\\%03o", $b[$_] }
           print "$x $y\n"'
}
read -r q2j_from q2j_to < <(tr_sets qwerty-to-jcuken)
read -r upper_from upper_to < <(tr_sets upper)
# sed and perl latinising: one substitution per letter, over Windows-1251 bytes.
perl -e 'open my $o, ">:raw", "latin.sed"; open my $p, ">:raw", "latin.pl";
         my @big = qw(A B V G D E ZH Z I J K L M N O P R S T U F H TS CH SH SCH _ Y _ E YU YA);
         print $p "while (<>) {\n";
         for my $i (0..31) { my ($c, $s) = (chr(192 + $i), chr(224 + $i)); my ($l, $m) = ($big[$i], lc $big[$i]);
           $l = $m = "\x27" if $l eq "_";
           print $o "s/$c/$l/g\ns/$s/$m/g\n"; print $p "s/$c/$l/g; s/$s/$m/g;\n" }
         print $o "s/\xA8/YO/g\ns/\xB8/yo/g\n"; print $p "s/\xA8/YO/g; s/\xB8/yo/g; print }\n"'
iconv -f cp1251 -t utf-8 latin.sed > latin.utf8.sed
# sed's y command swapping the layouts in UTF-8, from vemtor-convert's own map.
printf '%s' "qwertyuiop[]asdfghjkl;'zxcvbnm,.QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>" > keys.latin
"$tool" qwerty-to-jcuken keys.latin > keys.cyr
perl -CSD -e 'open my $a, "<:utf8", "keys.latin"; open my $b, "<:utf8", "keys.cyr"; local $/;
              my ($x, $y) = (<$a>, <$b>); my ($f, $t) = ($x . $y, $y . $x);
              s{([/\\])}{\\$1}g for $f, $t; print "y/$f/$t/\n"' > swap.sed
openssl_key=000102030405060708090a0b0c0d0e0f

# ---- Timing ----
declare -A cmd
add() { cmd[$1]=$2; }
T="$tool"
add cat_cp       "cat big.cp1251"
add cat_ten      "cat ten.cp1251"
add cat_utf      "cat big.utf8"
add q2j          "$T qwerty-to-jcuken -e cp1251 big.cp1251"
# Every command runs without a shell in between (hyperfine -N); tr reads only
# its standard input, so it runs from a small script of its own.
printf "exec tr '%s' '%s' < big.cp1251\n" "$q2j_from" "$q2j_to" > tr_q2j.sh
printf "exec tr '%s' '%s' < big.cp1251\n" "$upper_from" "$upper_to" > tr_upper.sh
add tr_q2j       "sh tr_q2j.sh"
add upper        "$T upper -e cp1251 big.cp1251"
add lower        "$T lower -e cp1251 big.cp1251"
add tr_upper     "sh tr_upper.sh"
add latin        "$T latinize -e cp1251 big.cp1251"
add latin_slice  "$T latinize -e cp1251 slice.cp1251"
add sed_latin    "sed -f latin.sed slice.cp1251"
add perl_latin   "perl latin.pl slice.cp1251"
add enc1         "$T encrypt -m 1 -e cp1251 --password-file password big.cp1251"
add enc2         "$T encrypt -m 2 -e cp1251 --password-file password big.cp1251"
add enc3         "$T encrypt -m 3 -e cp1251 --password-file password big.cp1251"
add openssl      "openssl enc -aes-128-ctr -K $openssl_key -iv $openssl_key -in big.cp1251"
add ten_upper    "$T upper -e cp1251 ten.cp1251"
add ten_enc3     "$T encrypt -m 3 -e cp1251 --password-file password ten.cp1251"
for op in qwerty-to-jcuken jcuken-to-qwerty swap-layout upper lower latinize; do
  add "u_$op" "$T $op big.utf8"
done
add u_encrypt    "$T encrypt -m 3 --password-file password big.utf8"
add u_swap_slice "$T swap-layout slice.utf8"
add u_latin_slice "$T latinize slice.utf8"
add u_upper_slice "$T upper slice.utf8"
add sed_swap     "env LC_ALL=C.UTF-8 sed -f swap.sed slice.utf8"
printf 's/.*/\\U&/\n' > upper.sed
add sed_upper_u  "env LC_ALL=C.UTF-8 sed -f upper.sed slice.utf8"
add sed_latin_u  "env LC_ALL=C.UTF-8 sed -f latin.utf8.sed slice.utf8"
add uconv_latin  "uconv -f utf-8 -t utf-8 -x Russian-Latin/BGN slice.utf8"
add uconv_latin_cp "uconv -c -f windows-1251 -t windows-1251 -x Russian-Latin/BGN slice.cp1251"

available() { # the peers this machine lacks are left out
  case $1 in
    openssl) command -v openssl >/dev/null ;;
    uconv_*) command -v uconv >/dev/null ;;
    *) true ;;
  esac
}

names=()
for name in "${!cmd[@]}"; do available "$name" && names+=("$name"); done
mapfile -t names < <(printf '%s\n' "${names[@]}" | sort)

# Median seconds per command, per round.
for ((round = 1; round <= rounds; ++round)); do
  for name in "${names[@]}"; do
    # The slow peers take seconds a run: two runs of them, no warm-up.
    case $name in sed_* | perl_* | uconv_*) runs=(-r 2) ;; *) runs=(-w 1 -r 3) ;; esac
    hyperfine -N "${runs[@]}" --output=null --export-json "t.json" "${cmd[$name]}" >/dev/null 2>&1 ||
      { echo "bench: '${cmd[$name]}' failed" >&2; exit 1; }
    perl -MJSON::PP -e 'local $/; my $j = decode_json(<STDIN>); print "'"$round $name"' $j->{results}[0]{median}\n"' \
      < t.json >> times
  done
done

# Peak resident memory of every vemtor-convert run, on the largest inputs.
if [ -x /usr/bin/time ]; then
  for name in "${names[@]}"; do
    case ${cmd[$name]} in "$T"*) ;; *) continue ;; esac
    /usr/bin/time -f "$name %M" -a -o rss sh -c "${cmd[$name]} > /dev/null"
  done
fi

size() { stat -c %s "$1"; }
perl - "$rounds" "$(size big.cp1251)" "$(size slice.cp1251)" "$(size big.utf8)" "$(size slice.utf8)" <<'PERL'
use strict; use warnings;
my ($rounds, $big, $slice, $utf, $uslice) = @ARGV;
my %t;
open my $f, "<", "times" or die; while (<$f>) { my ($r, $n, $s) = split; $t{$n}[$r] = $s }
my %rss; if (open my $m, "<", "rss") { while (<$m>) { my ($n, $k) = split; $rss{$n} = $k if defined $k } }
sub median { my @s = sort { $a <=> $b } @_; my $n = @s; $n % 2 ? $s[$n / 2] : ($s[$n / 2 - 1] + $s[$n / 2]) / 2 }
# Median over the rounds of a / b.
sub ratio { my ($a, $b) = @_; return undef unless $t{$a} && $t{$b};
            my @r = map { ($t{$a}[$_] // 0) > 0 && ($t{$b}[$_] // 0) > 0 ? $t{$a}[$_] / $t{$b}[$_] : () } 1 .. $rounds;
            @r ? median(@r) : undef }
sub x { my $v = shift; defined $v ? sprintf("%.2fx", $v) : "n/a" }
sub speed { my $n = shift; my $s = median(grep { defined } @{$t{$n} || []}); sprintf "%.0f ms", 1000 * $s }
sub mem { my $k = 0; $k = $rss{$_} > $k ? $rss{$_} : $k for grep { exists $rss{$_} } @_; $k ? sprintf("%.1f MiB", $k / 1024) : "n/a" }
print "| Conversion | time | vs cat | vs peer | peak RSS |\n|---|---|---|---|---|\n";
printf "| Layout map (qwerty-to-jcuken), -e cp1251 | %s | %s | %s faster than tr | %s |\n", speed("q2j"), x(ratio("q2j", "cat_cp")), x(ratio("tr_q2j", "q2j")), mem("q2j");
printf "| Upper case, -e cp1251 | %s | %s | %s faster than tr | %s |\n", speed("upper"), x(ratio("upper", "cat_cp")), x(ratio("tr_upper", "upper")), mem("upper");
printf "| Lower case, -e cp1251 | %s | %s | | %s |\n", speed("lower"), x(ratio("lower", "cat_cp")), mem("lower");
printf "| Latinise, -e cp1251 | %s | %s | %s faster than sed, %s than perl, %s than uconv | %s |\n", speed("latin"),
  x(ratio("latin", "cat_cp")), x(ratio("sed_latin", "latin_slice")), x(ratio("perl_latin", "latin_slice")),
  x(ratio("uconv_latin_cp", "latin_slice")), mem("latin");
for my $m (1, 2, 3) {
  printf "| Encrypt -m $m, -e cp1251 | %s | %s | %s faster than openssl aes-128-ctr | %s |\n", speed("enc$m"), x(ratio("enc$m", "cat_cp")),
    x(ratio("openssl", "enc$m")), mem("enc$m");
}
for my $op (qw(qwerty-to-jcuken jcuken-to-qwerty swap-layout upper lower latinize encrypt)) {
  my $peer = $op eq "swap-layout" ? sprintf("%s faster than sed y", x(ratio("sed_swap", "u_swap_slice")))
           : $op eq "upper" ? sprintf("%s faster than sed \\U", x(ratio("sed_upper_u", "u_upper_slice")))
           : $op eq "latinize" ? sprintf("%s faster than sed, %s than uconv", x(ratio("sed_latin_u", "u_latin_slice")),
                                         x(ratio("uconv_latin", "u_latin_slice")))
           : "";
  printf "| UTF-8 $op | %s | %s | %s | %s |\n", speed("u_$op"), x(ratio("u_$op", "cat_utf")), $peer, mem("u_$op");
}
printf "| 10 MiB upper, -e cp1251 | %s | %s | | %s |\n", speed("ten_upper"), x(ratio("ten_upper", "cat_ten")), mem("ten_upper");
printf "| 10 MiB encrypt -m 3, -e cp1251 | %s | %s | | %s |\n", speed("ten_enc3"), x(ratio("ten_enc3", "cat_ten")), mem("ten_enc3");
printf "\nInputs: %.0f MiB Windows-1251, %.0f MiB UTF-8; sed, perl and uconv on %.1f MiB slices; %d rounds.\n",
  $big / 1048576, $utf / 1048576, $slice / 1048576, $rounds;
PERL
