#!/usr/bin/env bash
# The real editor under Xvfb, its file changed behind its back as editors and
# `git checkout` do (a new file renamed over it): the unmodified document
# offers to reload, and Yes brings the new bytes in; a modified one offers
# Reload, Keep mine or Save as, and after Keep mine, Save asks before writing
# over the other program's bytes (No keeps them). A name with no file behind
# it is a new document that Ctrl+S creates without an error.
source "$(dirname "$0")/common.sh"

file="$work/notes.txt"
printf 'first\n' >"$file"
replace() { # bytes
  printf "$1" >"$file.new" && mv -f "$file.new" "$file"
}
question() { # what: waits for the question, then presses KEY
  local box
  box=$(window "^Warning$") && [ -n "$box" ] || fail "$1: no question came"
  xdotool windowfocus --sync "$box"
  xdotool key "$2"
  gone "^Warning$" || fail "$1: the question did not close"
}
wait_bytes() { # expected what
  for _ in $(seq 100); do [ "$(bytes "$file")" = "$(bytes <(printf "$1"))" ] && return 0; sleep 0.1; done
  fail "$2: the file holds [$(bytes "$file")]"
}

(cd "$work" && exec "$vemtor" "$file") >"$work/vemtor.log" 2>&1 &
app=$!
main=$(window "V e m t o r") && [ -n "$main" ] || fail "the main window did not appear"
xdotool windowfocus --sync "$main"
xdotool key ctrl+End
sleep 0.3

# 1. Unmodified, replaced: Yes reloads; what is typed then goes after the new text.
replace 'second\n'
question "unmodified, replaced" y
xdotool windowfocus --sync "$main"
xdotool key ctrl+End
xdotool type --delay 30 "x"
xdotool key ctrl+s
wait_bytes 'second\nx' "reloaded and saved"

# 2. Modified, replaced again (the watch follows the new file): Keep mine,
# then Save asks whether to write over it; No keeps the other program's bytes.
sleep 0.3
xdotool type --delay 30 "y"
replace 'third\n'
question "modified, replaced" k
xdotool windowfocus --sync "$main"
xdotool key ctrl+s
question "Save over the other program's change" n
sleep 0.5
wait_bytes 'third\n' "Save after No"
running || fail "the editor ended"
stop

# 3. A new name: the panel shows it, Ctrl+S creates the file, no error box.
fresh="$work/new name.txt"
(cd "$work" && exec "$vemtor" "$fresh") >"$work/vemtor.log" 2>&1 &
app=$!
main=$(window "V e m t o r") && [ -n "$main" ] || fail "the main window did not appear for a new name"
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name '^Vemtor \(lightweight\)$' 2>/dev/null)" ] || fail "a new name showed an error box"
xdotool windowfocus --sync "$main"
xdotool type --delay 30 "fresh"
xdotool key ctrl+s
for _ in $(seq 100); do [ -s "$fresh" ] && break; sleep 0.1; done
[ "$(cat "$fresh" 2>/dev/null)" = "fresh" ] || fail "Ctrl+S did not create the new file: [$(cat "$fresh" 2>/dev/null)]"
[ -z "$(xdotool search --onlyvisible --name 'Save the file as' 2>/dev/null)" ] || fail "Ctrl+S asked for a name"
[ -z "$(xdotool search --onlyvisible --name '^Vemtor \(lightweight\)$' 2>/dev/null)" ] || fail "saving the new name showed an error box"
grep -qx "utf-8 $work/new%20name.txt" "$XDG_STATE_HOME/vemtor/recent-files" || fail "the new file is not among the recent files"
grep -q 'href="file://[^"]*/new%20name.txt"' "$XDG_DATA_HOME/recently-used.xbel" || fail "the new file is not among the desktop's recent files"
echo "e2e changed on disk: ok"
