#!/usr/bin/env bash
# Desktop smoke test: the real app on its own virtual X display with openbox, in a private
# D-Bus session and a scratch home. Drives it the way a user would (the global shortcut,
# the window manager's close) and reads the result from the X server.
#   smoke.sh PATH/TO/tavrin
set -uo pipefail
app=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${TAVRIN_SMOKE_INNER:-}" ]; then
  export TAVRIN_SMOKE_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash "$0" "$app"
fi

export NO_AT_BRIDGE=1
scratch=$(mktemp -d /tmp/tavrin-smoke.XXXXXX)
shots=${TAVRIN_SMOKE_SHOTS:-$scratch}
export HOME="$scratch/home" XDG_DATA_HOME="" XDG_CACHE_HOME="" XDG_CONFIG_HOME="" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
# A keyring of this session's own, unlocked, so the page's credential reads answer at once
# (a keyring of an outer session would leave them waiting).
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
eval "$(printf 'smoke\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL 2>/dev/null || true
openbox >/dev/null 2>&1 &
wm=$!
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  kill "$wm" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
pass() { echo "ok   - $1"; }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }
# Polls a condition for up to 20 s; no fixed sleeps.
wait_for() {
  local i
  for i in $(seq 200); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

alive() { kill -0 "$pid" 2>/dev/null; }
main_window() {
  local w
  for w in $(xdotool search --pid "$pid" 2>/dev/null); do
    if xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q '"main"'; then echo "$w"; return 0; fi
  done
  return 1
}
map_state() { xwininfo -id "$win" | awk '/Map State:/ {print $3}'; }
mapped() { [ "$(map_state)" = IsViewable ]; }
unmapped() { [ "$(map_state)" = IsUnMapped ]; }
geometry() { xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }
title() { xprop -id "$win" _NET_WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//'; }

wait_for '[ -S /tmp/.X11-unix/X${DISPLAY#:} ] || xdpyinfo >/dev/null 2>&1'
# A cloud key in the environment counts as a configured model, so onboarding stays away.
DEEPSEEK_API_KEY=smoke-test-key TAVRIN_TEST_PROBE=1 "$app" >"$scratch/app.log" 2>&1 &
pid=$!

# 1. Started: alive, main window created but not shown.
if wait_for 'win=$(main_window)'; then pass "the main window exists"; else fail "the main window exists"; cat "$scratch/app.log"; exit 1; fi
sleep 0.5  # let the setup sequence settle before judging "hidden"
if alive && unmapped; then pass "alive and hidden after start"; else fail "alive and hidden after start ($(map_state))"; fi

# 2. The page asked get_platform_info over the bridge and the answer came back.
if wait_for '[ "$(title)" = "Tavrin · linux" ]'; then pass "page round trip of get_platform_info"; else fail "page round trip (title: $(title))"; fi

# 3. The shortcut shows the panel, centred at the top below the inset, 600 x 920.
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
expect="$(( (sw - 600 + 1) / 2 )) 28 600 920"
xdotool key ctrl+shift+space
if wait_for mapped; then pass "shortcut maps the panel"; else fail "shortcut maps the panel"; fi
if wait_for '[ "$(geometry)" = "$expect" ]'; then pass "panel at $expect"; else fail "panel at $expect (got $(geometry))"; fi
state=$(xprop -id "$win" _NET_WM_STATE)
if [[ $state == *_NET_WM_STATE_ABOVE* && $state == *_NET_WM_STATE_SKIP_TASKBAR* ]]; then pass "panel stays on top, out of the task bar"
else fail "panel flags ($state)"; fi

# 4. The shown window is not blank: the page drew its frame over the background (the
#    light theme's near-white panel, anti-aliased text and icons), not the toolkit's grey.
read -r gx gy gw gh < <(geometry)
drawn() {
  import -window root "$shots/panel.png"
  convert "$shots/panel.png" -crop "${gw}x$((gh - 32))+${gx}+$((gy + 32))" +repage "$shots/page.png"
  colours=$(convert "$shots/page.png" -format '%k' info:)
  [ "${colours:-0}" -ge 200 ] && convert "$shots/page.png" -format %c histogram:info:- | grep -qiE '#F[DEF]F[DEF]F[EF]'
}
if wait_for drawn; then pass "screenshot shows the page ($colours colours)"; else fail "screenshot blank ($colours colours)"; fi

# 5. A second press hides it.
xdotool key ctrl+shift+space
if wait_for unmapped && alive; then pass "second press unmaps the panel"; else fail "second press unmaps the panel"; fi

# 6. The page's title bar: its drag zone moves the window, its buttons minimise and hide
#    it (the page's own shell calls through the bridge); the shortcut brings it back to
#    the panel's place. The title bar sits just below the menu bar; the window buttons
#    lead it (minimise at x 22, hide at x 82) and the drag zone follows.
xdotool key ctrl+shift+space
wait_for mapped
bar_y=46
# Pointer steps a beat apart, as a hand would make them, so the page sees the press first.
for step in "mousemove --window $win 200 $bar_y" "mousedown 1" "mousemove_relative 20 20" "mousemove_relative 60 40" "mouseup 1"; do
  xdotool $step
  sleep 0.2
done
if wait_for '[ "$(geometry)" = "$(( (sw - 600 + 1) / 2 + 80 )) 88 600 920" ]'; then pass "drag zone moves the window"
else fail "drag zone moves the window (got $(geometry))"; fi
xdotool mousemove --window "$win" 82 "$bar_y" click 1
if wait_for unmapped; then pass "page's hide button hides the window"; else fail "page's hide button hides the window"; fi
xdotool key ctrl+shift+space
if wait_for '[ "$(geometry)" = "$expect" ]' && mapped; then pass "shown again at the panel's place"; else fail "shown again at the panel's place (got $(geometry))"; fi
xdotool mousemove --window "$win" 22 "$bar_y" click 1
if wait_for '[[ $(xprop -id "$win" _NET_WM_STATE) == *_NET_WM_STATE_HIDDEN* ]]'; then pass "page's minimise button minimises"
else fail "page's minimise button minimises"; fi
xdotool key ctrl+shift+space
if wait_for mapped; then pass "shortcut restores a minimised window"; else fail "shortcut restores a minimised window"; fi

# 7. The menu bar's accelerator for "Hide to Menu Bar".
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key ctrl+w
if wait_for unmapped; then pass "Ctrl+W hides the window"; else fail "Ctrl+W hides the window"; fi

# 8. Closing the window hides it and the app lives on.
xdotool key ctrl+shift+space
wait_for mapped
wmctrl -i -c "$win"
if wait_for unmapped; then pass "close unmaps the window"; else fail "close unmaps the window"; fi
sleep 0.3
if alive; then pass "process lives on after close"; else fail "process lives on after close"; fi

# 9. Quit from the tray menu ends the process with status 0 (the probe's SIGUSR1
#    activates the tray menu's Quit item; Xvfb has no tray host to click in).
kill -USR1 "$pid"
if wait_for '! alive'; then
  wait "$pid"; status=$?; pid=""
  if [ "$status" -eq 0 ]; then pass "tray Quit exits with 0"; else fail "tray Quit exits with 0 (got $status)"; fi
else
  fail "tray Quit ends the process"
fi

# 10. Without a display the app stops at start with status 101.
DISPLAY= "$app" >"$scratch/nodisplay.log" 2>&1
status=$?
if [ "$status" -eq 101 ] && grep -q "failed to build the application" "$scratch/nodisplay.log"; then
  pass "no display: exit 101 with a message"
else
  fail "no display: exit 101 with a message (got $status: $(cat "$scratch/nodisplay.log"))"
fi

[ "$failures" -eq 0 ] || { echo "--- app log"; cat "$scratch/app.log"; }
exit $((failures > 0))
