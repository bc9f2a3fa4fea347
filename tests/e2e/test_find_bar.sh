#!/usr/bin/env bash
# The real editor under Xvfb: Ctrl+F opens the find bar, the pattern is typed,
# Enter goes to the second match, Escape closes the bar leaving that match
# selected, typing replaces it, and Ctrl+S writes exactly the edited bytes
# (the file's CR LF breaks and Windows-1251 bytes kept).
source "$(dirname "$0")/common.sh"

file="$work/notes.txt"
expected="$work/expected"
# "Кот и cat.\r\nкот и cat!\r\n" in Windows-1251.
printf '\xca\xee\xf2 \xe8 cat.\r\n\xea\xee\xf2 \xe8 cat!\r\n' >"$file"
printf '\xca\xee\xf2 \xe8 cat.\r\ndog \xe8 cat!\r\n' >"$expected"

"$vemtor" "$file" >"$work/vemtor.log" 2>&1 &
app=$!
main=$(window "V e m t o r") && [ -n "$main" ] || fail "the main window did not appear"
running || fail "the editor ended at start"
xdotool windowfocus --sync "$main"
sleep 0.5

xdotool key ctrl+f
sleep 0.5
# Cyrillic letters go through a key xdotool rebinds: a long delay lets the
# editor read each one first. Either case matches: "кот" finds "Кот" first.
xdotool type --delay 150 "кот"
sleep 0.3
xdotool key Return
sleep 0.3
xdotool key Escape
sleep 0.3
xdotool type --delay 30 "dog"
xdotool key ctrl+s
for _ in $(seq 100); do [ "$(bytes "$file")" = "$(bytes "$expected")" ] && break; sleep 0.1; done
[ "$(bytes "$file")" = "$(bytes "$expected")" ] || fail "saved bytes are [$(bytes "$file")], expected [$(bytes "$expected")]"
running || fail "the editor ended"
echo "e2e find bar: ok"
