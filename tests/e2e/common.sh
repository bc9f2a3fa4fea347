# Sourced by every end-to-end script, first thing, with the script's own
# arguments: `source "$(dirname "$0")/common.sh"`. It takes the editor's path
# from $1 into $vemtor, runs the script again under Xvfb, and gives it a work
# folder removed at the end, with the editor ($app) if it still runs.
set -uo pipefail
vemtor="${1:?usage: $(basename "$0") path/to/vemtor}"
[ -x "$vemtor" ] || { echo "FAIL: $vemtor is not a program" >&2; exit 1; }
vemtor=$(realpath "$vemtor")

if [ -z "${VEMTOR_E2E_DISPLAY:-}" ]; then
  export VEMTOR_E2E_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

work=$(mktemp -d)
# The editor's own state (the recent files) and the desktop's recent-file
# list go into the work folder, not the user's.
export XDG_STATE_HOME="$work/state"
export XDG_DATA_HOME="$work/state/data"
app=""
# Ends the editor if it still runs.
stop() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  app=""
}
# A script that starts more redefines this, calling stop and removing $work.
cleanup() {
  stop
  rm -rf "$work"
}
trap cleanup EXIT

# Ends the script, with what the editor wrote into $work/vemtor.log.
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/vemtor.log" ] && sed 's/^/  vemtor: /' "$work/vemtor.log" >&2
  exit 1
}

# The id of the first visible window whose title matches, waiting up to 20 s.
window() { timeout 20 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
# Waits until no visible window's title matches.
gone() {
  for _ in $(seq 200); do
    [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}
running() { [ -n "$app" ] && kill -0 "$app" 2>/dev/null; }
# A file's bytes as hex, so that CR, LF and Cyrillic bytes show.
bytes() { od -An -tx1 -v "$1" 2>/dev/null | tr -s ' \n' ' '; }
