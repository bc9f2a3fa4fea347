#!/usr/bin/env bash
# The real editor under Xvfb, saving where the system would stop it with a
# signal: past the file-size limit (ulimit -f), and into a pipe whose reader
# has quit. Each save must end in the error box with the editor still
# running, and the old file must stay as it was.
source "$(dirname "$0")/common.sh"
reader=""
cleanup() {
  stop
  [ -n "$reader" ] && kill "$reader" 2>/dev/null
  rm -rf "$work"
}
status_of_app() {
  wait "$app" 2>/dev/null
  echo $?
}

# Starts the editor (with a file-size limit in KiB, or "unlimited") and opens
# FILE through the open chooser.
start_and_open() { # limit file
  (cd "$work" && ulimit -f "$1" && exec "$vemtor") >"$work/vemtor.log" 2>&1 &
  app=$!
  main=$(window "V e m t o r") && [ -n "$main" ] || fail "the main window did not appear"
  xdotool windowfocus --sync "$main"
  xdotool key ctrl+o
  chooser=$(window "Open a text file") && [ -n "$chooser" ] || fail "Ctrl+O did not open the chooser"
  xdotool windowfocus --sync "$chooser"
  xdotool type --delay 10 "$2"
  xdotool key Return
  gone "Open a text file" || fail "the open chooser did not close"
}

# Types a character and saves with Ctrl+S: the error box must come up with
# the editor still there. (Typed again if the key came before the text was
# loaded, when Save has nothing to do.) With "replaced", the file was
# replaced behind the editor's back, so Save first asks whether to write over
# it: Yes.
expect_error_box() { # what [replaced]
  box=""
  for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$main"
    xdotool type --delay 30 "x"
    xdotool key ctrl+s
    if [ -n "${2:-}" ]; then
      question=$(timeout 5 xdotool search --sync --onlyvisible --name "^Warning$" 2>/dev/null | head -n 1)
      if [ -n "$question" ]; then
        xdotool windowfocus --sync "$question"
        xdotool key y
      fi
    fi
    box=$(timeout 5 xdotool search --sync --onlyvisible --name "^Vemtor \(lightweight\)$" 2>/dev/null | head -n 1)
    running || fail "$1: the editor died (exit status $(status_of_app))"
    [ -n "$box" ] && break
  done
  [ -n "$box" ] || fail "$1: no error box"
  xdotool windowfocus --sync "$box"
  xdotool key Return
  gone "^Vemtor \(lightweight\)$" || fail "$1: the error box did not close"
  sleep 0.3
  running || fail "$1: the editor ended after the error box"
}

# A text of about 300 KB in lines, larger than a pipe's buffer and the limit.
head -c 220000 /dev/urandom | base64 -w 76 >"$work/big.txt"
cp "$work/big.txt" "$work/big.orig"

# 1. The file-size limit: 64 KiB, below the text's size.
start_and_open 64 "$work/big.txt"
expect_error_box "past the file-size limit"
cmp -s "$work/big.txt" "$work/big.orig" || fail "the file changed after the failed save"
leftover=$(ls -A "$work" | grep -v -x -e big.txt -e big.orig -e vemtor.log -e state)
[ -z "$leftover" ] || fail "the failed save left [$leftover] behind"
stop

# 2. A pipe whose reader quits after one byte.
cp "$work/big.orig" "$work/piped.txt"
start_and_open unlimited "$work/piped.txt"
xdotool windowfocus --sync "$main"
xdotool type --delay 30 "x"
# Replaced in one step, by a rename: a delete and a new file apart would be
# two changes, each asked about when the window looks between them.
mkfifo "$work/pipe.new"
mv -f "$work/pipe.new" "$work/piped.txt"
# The editor sees its file replaced and asks: Keep mine.
question=$(timeout 10 xdotool search --sync --onlyvisible --name "^Warning$" 2>/dev/null | head -n 1)
[ -n "$question" ] || fail "the file was replaced by a pipe, and the editor did not say so"
xdotool windowfocus --sync "$question"
xdotool key k
gone "^Warning$" || fail "Keep mine did not close the question"
head -c 1 "$work/piped.txt" >/dev/null &
reader=$!
expect_error_box "into a pipe whose reader quit" replaced
stop
echo "e2e save survives signals: ok"
