#!/usr/bin/env bash
# `vemtor FILE` as a file manager starts it: the real editor under Xvfb opens
# FILE at start as Open would, so that an edit and Ctrl+S write FILE back in
# its own encoding without asking for a name. Also the arguments the program
# refuses, and --help and --version.
source "$(dirname "$0")/common.sh"

# Arguments that never show a window.
"$vemtor" --bogus >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "--bogus exited with $status, not 2"
[ ! -s "$work/out" ] || fail "--bogus wrote to standard output"
[ "$(wc -l <"$work/err")" -eq 2 ] && [ "$(head -n 1 "$work/err")" = "vemtor: unknown option '--bogus'" ] &&
  sed -n 2p "$work/err" | grep -q '^Usage: vemtor' || fail "--bogus: [$(cat "$work/err")] is not the problem, then the usage line"
"$vemtor" one two 2>"$work/err"
[ $? -eq 2 ] || fail "two files were not refused with status 2"
grep -q "^vemtor: only one FILE can be opened, and 'two' is one more$" "$work/err" || fail "two files: [$(cat "$work/err")]"
"$vemtor" --version >"$work/out" 2>&1 && grep -q '^vemtor [0-9]' "$work/out" || fail "--version: [$(cat "$work/out")]"
"$vemtor" --help >"$work/out" 2>&1 && grep -q -- '-e ENCODING' "$work/out" || fail "--help: [$(cat "$work/out")]"

# A KOI8-R file named on the command line, in a folder with a space and a
# Russian name: "Привет, мир" and a line break.
mkdir -p "$work/мои файлы"
file="$work/мои файлы/старый текст.txt"
printf '\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2\r\n' >"$file"
expected="$work/expected"
printf '\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2\r\n\xd1' >"$expected" # then "я"

(cd "$work" && exec "$vemtor" "$file") >"$work/vemtor.log" 2>&1 &
app=$!
main=$(window "V e m t o r") && [ -n "$main" ] || fail "the main window did not appear"
running || fail "the editor ended at start"
[ -z "$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null)" ] || fail "an error box came up at start"
xdotool windowfocus --sync "$main"
xdotool key ctrl+End
# Letters outside the keymap are typed through a key xdotool rebinds and
# restores after the delay: a long one lets a busy editor read the key first.
xdotool type --delay 150 "я"
xdotool key ctrl+s
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name 'Save the file as' 2>/dev/null)" ] || fail "Ctrl+S asked for a name: FILE was not opened"
for _ in $(seq 100); do [ "$(bytes "$file")" = "$(bytes "$expected")" ] && break; sleep 0.1; done
[ "$(bytes "$file")" = "$(bytes "$expected")" ] || fail "saved bytes are [$(bytes "$file")], expected [$(bytes "$expected")]"

xdotool windowfocus --sync "$main"
xdotool key F10
for _ in $(seq 100); do running || break; sleep 0.1; done
running && fail "the editor is still running after Quit on a saved text"
wait "$app"
status=$?
app=""
[ "$status" -eq 0 ] || fail "the editor exited with status $status"
echo "e2e open at start: ok"
