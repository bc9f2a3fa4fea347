#!/usr/bin/env bash
# The real editor under Xvfb, driven by real key events: the window title, a
# conversion by its menu shortcut, copying through the X clipboard, and the
# Text => Clipboard route chosen in the menu with the keyboard.
source "$(dirname "$0")/common.sh"
set -e

"$vemtor" >"$work/vemtor.log" 2>&1 &
app=$!

window=$(timeout 20 xdotool search --sync --name "V e m t o r" | head -n 1) || fail "no window appeared"
title=$(xdotool getwindowname "$window")
[ "$title" = "V e m t o r (lite) - the lightweight edition" ] || fail "window title is '$title'"
xdotool windowfocus --sync "$window"

clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null || true; }
wait_clipboard() { # expected text
  for _ in $(seq 50); do [ "$(clipboard)" = "$1" ] && return 0; sleep 0.1; done
  fail "clipboard holds '$(clipboard)', expected '$1'"
}

# Typed on the wrong layout, converted in place by Ctrl+Q, then copied.
xdotool type --delay 20 "Ghbdtn vbh"
xdotool key ctrl+q ctrl+a ctrl+c
wait_clipboard "Привет мир"

# Text => Clipboard: Convertions, Text direction, second item. Ctrl+W is
# pressed again until it lands: a key that comes while the menu is still
# closing goes to the menu. Its result does not depend on how often it ran.
xdotool key alt+c t Down Return
for _ in $(seq 30); do
  xdotool key ctrl+w
  sleep 0.2
  [ "$(clipboard)" = "Ghbdtn vbh" ] && break
done
wait_clipboard "Ghbdtn vbh"
echo "e2e convert shortcut: ok"
