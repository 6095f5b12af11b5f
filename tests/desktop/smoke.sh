#!/usr/bin/env bash
# Desktop smoke test: the real app on its own virtual X display with openbox, in a private
# D-Bus session and a scratch home. Drives it the way a user would (the global shortcut,
# the window manager's close) and reads the result from the X server.
#   smoke.sh PATH/TO/tavrin
set -uo pipefail
app=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
run_on_virtual_display "$0" "$app"

make_scratch smoke
shots=${TAVRIN_SMOKE_SHOTS:-$scratch}
use_scratch_home
start_keyring_and_wm

wait_for '[ -S /tmp/.X11-unix/X${DISPLAY#:} ] || xdpyinfo >/dev/null 2>&1'
start_app() {
  # A cloud key in the environment counts as a configured model, so onboarding stays away.
  DEEPSEEK_API_KEY=smoke-test-key TAVRIN_TEST_PROBE=1 "$app" >>"$scratch/app.log" 2>&1 &
  pid=$!
  wait_for 'win=$(main_window)'
}
quit_app() {
  # The probe's SIGINT activates the tray menu's Quit item, as a click in a tray host would
  # (Xvfb has no tray host to click in).
  kill -INT "$pid"
  if wait_for '! alive'; then
    wait "$pid"; status=$?; pid=""
    return "$status"
  fi
  return 124
}
# The window's pixels: a screenshot of the root window cut to the main window.
snap() { window_shot "$shots/$1.png"; }
colour_at() { convert "$shots/$1.png" -format "%[hex:p{$2,$3}]" info:; }
# Mean brightness (0..100) of a region x y w h of a snapshot.
brightness() { convert "$shots/$1.png" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -format '%[fx:int(100*mean)]' info:; }
ready() { [[ "$(title)" == "Tavrin · linux · ready" ]]; }

start_app

# 1. Started: alive, main window created but not shown.
if [ -n "${win:-}" ]; then pass "the main window exists"; else fail "the main window exists"; cat "$scratch/app.log"; exit 1; fi
sleep 0.5  # let the setup sequence settle before judging "hidden"
if alive && unmapped; then pass "alive and hidden after start"; else fail "alive and hidden after start ($(map_state))"; fi

# 2. The page asked get_platform_info over the bridge and the answer came back; then it
#    finished its first full layout (provider preferences loaded) while still hidden.
if wait_for '[[ "$(title)" == "Tavrin · linux"* ]]'; then pass "page round trip of get_platform_info"; else fail "page round trip (title: $(title))"; fi
if wait_for ready; then pass "page laid out its frame"; else fail "page laid out its frame (title: $(title))"; fi

# 3. The shortcut shows the panel, centred at the top below the inset, 600 x 920.
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
expect="$(( (sw - 600 + 1) / 2 )) 28 600 920"
xdotool key ctrl+shift+space
if wait_for mapped; then pass "shortcut maps the panel"; else fail "shortcut maps the panel"; fi
if wait_for '[ "$(geometry)" = "$expect" ]'; then pass "panel at $expect"; else fail "panel at $expect (got $(geometry))"; fi
state=$(xprop -id "$win" _NET_WM_STATE)
if [[ $state == *_NET_WM_STATE_ABOVE* && $state == *_NET_WM_STATE_SKIP_TASKBAR* ]]; then pass "panel stays on top, out of the task bar"
else fail "panel flags ($state)"; fi

# 4. The shown window is the frame, drawn (light theme: the system's scheme under Xvfb):
#    the page's own title bar at the very top (the desktop's menu bar is hidden in panel
#    mode), the chats pane at the left and the composer at the bottom, in many colours.
drawn() {
  snap frame-light
  colours=$(convert "$shots/frame-light.png" -format '%k' info:)
  top=$(colour_at frame-light 300 4)
  [ "${colours:-0}" -ge 200 ] && [[ $top == F[DEF]F[DEF]F[EF] ]]
}
if wait_for drawn; then pass "screenshot shows the frame ($colours colours, title bar #$top)"; else fail "screenshot shows the frame ($colours colours, top #$top)"; fi
# The chats pane (52 px in panel mode) is set off from the content by its border, and the
# composer box (white) stands on the content near the bottom.
rail=$(colour_at frame-light 26 400); content=$(colour_at frame-light 300 400); composer=$(colour_at frame-light 300 850)
if [ "$rail" != "$content" ] && [[ $composer == F[EF]F[EF]F[EF] ]]; then pass "chats pane and composer drawn (#$rail, #$composer)"
else fail "chats pane and composer drawn (rail #$rail, content #$content, composer #$composer)"; fi

# 5. A second press hides it.
xdotool key ctrl+shift+space
if wait_for unmapped && alive; then pass "second press unmaps the panel"; else fail "second press unmaps the panel"; fi

# 6. The page's title bar: its drag zone moves the window, its buttons minimise and hide
#    it (the page's own shell calls through the bridge); the shortcut brings it back to
#    the panel's place. The title bar is the window's top 43 px: the window buttons lead
#    it (minimise at x 23, hide at x 83), the drag zone follows, then the mode bar and the
#    theme, knowledge and settings buttons (theme at x 508).
xdotool key ctrl+shift+space
wait_for mapped
bar_y=22
# Under Xvfb and openbox the first press after the panel is shown starts no window drag;
# a click on the content first (a hand would have clicked into the window by then).
page_click 300 600
# Pointer steps a beat apart, as a hand would make them, so the page sees the press first.
for step in "mousemove --window $win 200 $bar_y" "mousedown 1" "mousemove_relative 20 20" "mousemove_relative 60 40" "mouseup 1"; do
  xdotool $step
  sleep 0.2
done
if wait_for '[ "$(geometry)" = "$(( (sw - 600 + 1) / 2 + 80 )) 88 600 920" ]'; then pass "drag zone moves the window"
else fail "drag zone moves the window (got $(geometry))"; fi
xdotool mousemove --window "$win" 83 "$bar_y" click 1
if wait_for unmapped; then pass "page's hide button hides the window"; else fail "page's hide button hides the window"; fi
xdotool key ctrl+shift+space
if wait_for '[ "$(geometry)" = "$expect" ]' && mapped; then pass "shown again at the panel's place"; else fail "shown again at the panel's place (got $(geometry))"; fi
xdotool mousemove --window "$win" 23 "$bar_y" click 1
if wait_for '[[ $(xprop -id "$win" _NET_WM_STATE) == *_NET_WM_STATE_HIDDEN* ]]'; then pass "page's minimise button minimises"
else fail "page's minimise button minimises"; fi
xdotool key ctrl+shift+space
if wait_for mapped; then pass "shortcut restores a minimised window"; else fail "shortcut restores a minimised window"; fi

# 7. A scenario in the real window: the theme button cycles system → light → dark, and the
#    whole frame turns dark.
page_click 508 "$bar_y"
page_click 508 "$bar_y"
xdotool mousemove --window "$win" 300 600
dark() { snap frame-dark; [ "$(brightness frame-dark 60 100 500 600)" -le 15 ] && [ "$(brightness frame-dark 100 2 200 38)" -le 20 ]; }
if wait_for dark; then pass "theme button turns the frame dark"; else fail "theme button turns the frame dark (brightness $(brightness frame-dark 60 100 500 600))"; fi

# 8. The menu bar's accelerator for "Hide to Menu Bar" works while the menu bar is hidden.
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key ctrl+w
if wait_for unmapped; then pass "Ctrl+W hides the window (menu bar hidden)"; else fail "Ctrl+W hides the window (menu bar hidden)"; fi

# 9. Closing the window hides it and the app lives on.
xdotool key ctrl+shift+space
wait_for mapped
wmctrl -i -c "$win"
if wait_for unmapped; then pass "close unmaps the window"; else fail "close unmaps the window"; fi
sleep 0.3
if alive; then pass "process lives on after close"; else fail "process lives on after close"; fi

# 10. Quit from the tray menu ends the process with status 0.
quit_app; status=$?
if [ "$status" -eq 0 ]; then pass "tray Quit exits with 0"; else fail "tray Quit exits with 0 (got $status)"; fi

# 11. The page's local storage survives a restart: the dark theme chosen above is kept.
start_app
wait_for ready
xdotool key ctrl+shift+space
wait_for mapped
if wait_for dark; then pass "restart keeps the theme (local storage kept)"; else fail "restart keeps the theme (brightness $(brightness frame-dark 60 100 500 600))"; fi
if [ -d "$HOME/.local/share/com.tavrinstudio.tavrin/tavrin/webview" ]; then pass "website data in the application data folder"
else fail "website data in the application data folder ($(ls "$HOME/.local/share/com.tavrinstudio.tavrin/tavrin" 2>&1))"; fi

# 12. The window mode bar's "Window" chip: a standard window with the desktop's menu bar
#     shown above the page (the page's viewport is shorter than the window by the bar), in
#     the page's dark theme.
xdotool mousemove --window "$win" 441 "$bar_y" click 1
bar_height() {
  local vh
  vh=$(chrome | python3 -c 'import json, sys; print(json.loads(sys.stdin.read().rsplit(" gtk-dark ", 1)[0])["viewport"][1])')
  read -r _ _ _ gh < <(geometry)
  echo $(( gh - vh ))
}
menu_shown() { snap windowed; [ "$(bar_height)" -ge 20 ] && [ "$(brightness windowed 2 2 120 18)" -le 35 ] && [ "$(brightness windowed 300 200 200 200)" -le 15 ]; }
if wait_for menu_shown; then pass "windowed mode shows the menu bar, dark like the page"; else fail "windowed mode shows the menu bar, dark like the page (bar $(bar_height) px, top $(brightness windowed 2 2 120 18))"; fi
quit_app

# 13. Without a display the app stops at start with status 101.
DISPLAY= "$app" >"$scratch/nodisplay.log" 2>&1
status=$?
if [ "$status" -eq 101 ] && grep -q "failed to build the application" "$scratch/nodisplay.log"; then
  pass "no display: exit 101 with a message"
else
  fail "no display: exit 101 with a message (got $status: $(cat "$scratch/nodisplay.log"))"
fi

[ "$failures" -eq 0 ] || { echo "--- app log"; cat "$scratch/app.log"; }
exit $((failures > 0))
