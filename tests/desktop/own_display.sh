#!/usr/bin/env bash
# Runs COMMAND ARGS... on an X server of its own. Xvfb picks a free display number itself
# (-displayfd) and says it once it accepts clients, so tests started side by side never
# race for one number (as xvfb-run -a does) or talk to each other's server. The server
# keeps its state when its last client leaves (-noreset), and the tests' keyboard (the
# XTEST one that xdotool types on) is made its keyboard before any program starts, as a
# desktop's keyboard is in use long before a program starts: the first key from a keyboard
# the server has not used yet tells every program that the keyboard changed, and a program
# that holds a global shortcut lets its grab go and takes it again, so that a shortcut
# typed as the display's first keys could fall between the two and reach no one.
#   own_display.sh WxHxD COMMAND ARGS...
# Exit status: the command's, or 1 when the server did not start within 60 s.
set -uo pipefail
screen=$1
shift
number=$(mktemp /tmp/tavrin-display.XXXXXX)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$number"' EXIT
for _ in $(seq 600); do
  grep -q '^[0-9]' "$number" && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
grep -q '^[0-9]' "$number" || { echo "own_display.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$number")"
xdotool key shift || { echo "own_display.sh: no key could be typed on the server" >&2; exit 1; }
"$@"
