#!/usr/bin/env bash
# The real editor under Xvfb, driven by real key events: text typed in
# English and Russian is saved through the real save chooser (Ctrl+S on an
# untitled document), Quit (F10) asks about later edits, and the file holds
# exactly the text in UTF-8 with LF, a new document's encoding and break.
source "$(dirname "$0")/common.sh"

saved="$work/out.txt"
expected="$work/expected"
printf 'Hello, world\nПривет café' >"$expected"

(cd "$work" && exec "$vemtor") >"$work/vemtor.log" 2>&1 &
app=$!

main=$(window "V e m t o r") && [ -n "$main" ] || fail "the main window did not appear"
running || fail "the editor ended at start"
xdotool windowfocus --sync "$main"
xdotool type --delay 30 "Hello, world"
xdotool key Return
# Letters outside the keymap are typed through a key xdotool rebinds and
# restores after the delay: a long one lets a busy editor read the key first.
xdotool type --delay 150 "Привет café"

# Untitled and modified: Ctrl+S opens Save as; the name field has the focus.
xdotool key ctrl+s
chooser=$(window "Save the file as") && [ -n "$chooser" ] || fail "Ctrl+S did not open the save chooser"
xdotool windowfocus --sync "$chooser"
xdotool type --delay 20 "$saved"
xdotool key Return
gone "Save the file as" || fail "the save chooser did not close"
for _ in $(seq 100); do [ -s "$saved" ] && break; sleep 0.1; done
[ "$(bytes "$saved")" = "$(bytes "$expected")" ] || fail "saved bytes are [$(bytes "$saved")], expected [$(bytes "$expected")]"

# An edit after saving: F10 asks; Esc (Cancel) keeps the editor running.
xdotool windowfocus --sync "$main"
xdotool type --delay 30 "!"
xdotool key F10
question=$(window "^Warning$") && [ -n "$question" ] || fail "Quit on a modified text did not ask"
xdotool windowfocus --sync "$question"
xdotool key Escape
gone "^Warning$" || fail "Esc did not close the question"
sleep 0.3
running || fail "the editor ended although the question was cancelled"

# F10 again, answered No: the editor ends and the file keeps the saved text.
xdotool windowfocus --sync "$main"
xdotool key F10
question=$(window "^Warning$") && [ -n "$question" ] || fail "the second Quit did not ask"
xdotool windowfocus --sync "$question"
xdotool key alt+n
for _ in $(seq 100); do running || break; sleep 0.1; done
running && fail "the editor is still running after Quit answered No"
wait "$app"
status=$?
app=""
[ "$status" -eq 0 ] || fail "the editor exited with status $status"
[ "$(bytes "$saved")" = "$(bytes "$expected")" ] || fail "the file changed after No: [$(bytes "$saved")]"
echo "e2e save round trip: ok"
