#!/usr/bin/env bash
# The real editor under Xvfb, typed into and killed with SIGKILL at a random
# moment, several times over: the next start offers the unsaved changes, Yes
# brings them back, and Ctrl+S writes the file as it was plus what was typed,
# losing at most what was typed in the last second before the kill.
source "$(dirname "$0")/common.sh"
killer=""
cleanup() {
  stop
  [ -n "$killer" ] && kill "$killer" 2>/dev/null
  rm -rf "$work"
}
now() { date +%s.%N; }
records() { ls "$XDG_STATE_HOME/vemtor" 2>/dev/null | grep -c '\.vrec$'; }

for seed in 11 23 37 41 59; do
  RANDOM=$seed
  file="$work/doc-$seed.txt"
  printf 'Первая строка\nsecond line\n' >"$file"
  cp "$file" "$work/base.txt"
  "$vemtor" "$file" >"$work/vemtor.log" 2>&1 &
  app=$!
  main=$(window "V e m t o r") && [ -n "$main" ] || fail "seed $seed: the main window did not appear"
  xdotool windowfocus --sync "$main"
  sleep 0.5
  xdotool key ctrl+End
  # Killed somewhere between 0.8 and 3.7 seconds into the typing.
  kill_after=$(printf '0.%d' $((RANDOM % 10)))
  kill_after=$(echo "$kill_after + 0.8 + $((RANDOM % 3))" | bc)
  rm -f "$work/killed_at"
  (sleep "$kill_after"; now >"$work/killed_at"; kill -9 "$app") &
  killer=$!
  typed=""
  : >"$work/sent"
  while running && [ ! -s "$work/killed_at" ]; do
    word=""
    for _ in $(seq $((2 + RANDOM % 6))); do word+=$(printf "\\x$(printf %x $((97 + RANDOM % 26)))"); done
    xdotool type --delay 15 "$word "
    typed+="$word "
    # What had been sent by this moment.
    printf '%s %d\n' "$(now)" "${#typed}" >>"$work/sent"
  done
  wait "$killer" 2>/dev/null
  killer=""
  wait "$app" 2>/dev/null
  app=""
  killed_at=$(cat "$work/killed_at")
  [ "$(records)" = 1 ] || fail "seed $seed: $(records) records after the kill"

  # Typed at least one second before the kill: that much must come back.
  must=$(awk -v k="$killed_at" '$1 <= k - 1.0 { n = $2 } END { print n + 0 }' "$work/sent")

  "$vemtor" >"$work/vemtor.log" 2>&1 &
  app=$!
  box=$(window "^Warning$") && [ -n "$box" ] || fail "seed $seed: no recovery question"
  xdotool windowfocus --sync "$box"
  xdotool key Return
  gone "^Warning$" || fail "seed $seed: the question did not close"
  main=$(window "V e m t o r") && [ -n "$main" ] || fail "seed $seed: no main window after recovery"
  xdotool windowfocus --sync "$main"
  cmp -s "$file" "$work/base.txt" || fail "seed $seed: the recovery wrote the file before Save"
  xdotool key ctrl+s
  for _ in $(seq 50); do cmp -s "$file" "$work/base.txt" || break; sleep 0.1; done
  sleep 0.3
  stop

  # The file is the base plus a prefix of what was typed, at least `must` long.
  base_size=$(stat -c %s "$work/base.txt")
  head -c "$base_size" "$file" | cmp -s - "$work/base.txt" || fail "seed $seed: the file's start changed"
  got=$(tail -c +$((base_size + 1)) "$file")
  case "$typed" in
    "$got"*) ;;
    *) fail "seed $seed: recovered [$got] is not what was typed [$typed]" ;;
  esac
  [ "${#got}" -ge "$must" ] || fail "seed $seed: recovered ${#got} characters, ${must} had been typed a second before the kill"
  echo "seed $seed: killed after ${kill_after}s, ${#typed} sent, ${#got} recovered, at least ${must} needed"
  rm -f "$XDG_STATE_HOME"/vemtor/*.vrec
done
echo "e2e recovery after kill: ok"
