#!/usr/bin/env bash
# A first start on a desktop without a tray host (openbox alone), as a new user meets it:
# the window shows itself as the panel with a note on how to reach it later; a second
# `tavrin` exits with 0 and brings the running one's window back; the windowed mode draws
# one set of window buttons (the window manager's frame, not the page's); a restart draws
# its saved chat first, never the welcome before it. Then, with a tray, the start stays
# hidden. (The dark menu bar of a dark page is checked by smoke.sh.)
#   first_start.sh PATH/TO/tavrin      (TAVRIN_SMOKE_SHOTS=DIR keeps the screenshots)
set -uo pipefail
app=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
run_on_virtual_display "$0" "$app"

make_scratch first-start
shots=${TAVRIN_SMOKE_SHOTS:-$scratch}
mkdir -p "$shots"
use_scratch_home
start_keyring_and_wm no-tray
wait_for 'xdpyinfo >/dev/null 2>&1'

start_app() {
  DEEPSEEK_API_KEY=first-start-key TAVRIN_TEST_PROBE=1 "$app" >>"$scratch/app.log" 2>&1 &
  pid=$!
  wait_for 'win=$(main_window)'
}
snap() { window_shot "$shots/$1.png"; }
# Decorations the window asks the window manager for: its _MOTIF_WM_HINTS, "none" when unset.
motif_decorations() {
  local hints
  hints=$(xprop -id "$win" _MOTIF_WM_HINTS 2>/dev/null)
  [[ $hints == *"="* ]] || { echo all; return; }
  # flags, functions, decorations, ...: decorations count only when flag bit 2 is set
  python3 -c 'import sys; v = [int(x, 0) for x in sys.argv[1].split("=")[1].split(",")]; print("all" if not v[0] & 2 else ("none" if v[2] == 0 else "some"))' "$hints"
}
frame_top() { xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | awk -F', ' '/=/ {print $3}'; }
# How many second launches the running app has answered (it has shown or raised its window).
served() { grep -c "tavrin-probe: second launch served" "$scratch/app.log"; }
# Runs a second `tavrin` (its status in `status`) and waits until the running app has answered it.
second_launch() {
  local before
  before=$(served)
  timeout 30 "$app" >>"$scratch/second.log" 2>&1
  status=$?
  wait_for '[ "$(served)" -gt "$before" ]'
}

read -r sw _ < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
start_app
[ -n "${win:-}" ] || { fail "the main window exists"; cat "$scratch/app.log"; exit 1; }

# 1. No tray host: the window maps by itself, as the panel at its default place.
if wait_for mapped 60; then pass "no tray host: the window is shown at start"; else fail "no tray host: the window is shown at start ($(map_state))"; fi
expect="$(( (sw - 600 + 1) / 2 )) 28 600 920"
if wait_for '[ "$(geometry)" = "$expect" ]'; then pass "as the panel at $expect"; else fail "as the panel at $expect (got $(geometry))"; fi
wait_for '[[ "$(title)" == *" · ready" ]]'

# 2. The page says once where the program lives; the panel draws the page's own buttons.
c=$(chrome)
note=$(field "$c" trayNote)
if [[ $note == *Ctrl+Shift+Space* && $note == *"closing only hides it"* ]]; then pass "the page shows the tray note"
else fail "the page shows the tray note (chrome: $c)"; fi
snap first-start-panel
if [ "$(field "$c" windowButtons)" = 3 ] && [ "$(motif_decorations)" = none ]; then pass "panel: the page's three buttons, no frame"
else fail "panel: the page's three buttons, no frame (buttons $(field "$c" windowButtons), decorations $(motif_decorations))"; fi

# 3. A second launch while the window is hidden exits with 0 and shows the first one's window.
xdotool key ctrl+shift+space
if wait_for unmapped; then pass "the shortcut hides the window"; else fail "the shortcut hides the window"; fi
second_launch
if [ "$status" -eq 0 ]; then pass "a second launch exits with 0"; else fail "a second launch exits with 0 (got $status: $(cat "$scratch/second.log"))"; fi
if wait_for mapped; then pass "the second launch maps the first one's window"; else fail "the second launch maps the first one's window"; fi
# Shown already: once the app has answered, the window is still shown (a second launch never hides it).
second_launch
if alive && mapped; then pass "a second launch leaves a shown window shown"; else fail "a second launch leaves a shown window shown"; fi

# 4. The windowed mode (the mode bar's "Window" chip, clicked where the page has drawn it, once
#    the page answers): the page shows the mode, the window manager's frame with its buttons,
#    the menu bar, and no buttons of the page's own.
wait_for 'c=$(chrome) && [ "$(field "$c" mode)" = Panel ] && [ "$(field "$c" windowChip)" != None ]'
read -r cx cy < <(field "$c" windowChip | tr -d '[],')
xdotool mousemove --window "$win" "${cx:-441}" "${cy:-22}" click 1
if wait_for '[ "$(field "$(chrome)" mode)" = Window ]'; then pass "windowed: the page takes the chip's click and shows the mode"
else fail "windowed: the page takes the chip's click and shows the mode (chip at $cx $cy, chrome: $(chrome))"; fi
if wait_for '[ "$(motif_decorations)" != none ] && [ "$(frame_top)" -gt 0 ] 2>/dev/null'; then
  pass "windowed: the window manager's frame (top $(frame_top) px)"
else fail "windowed: the window manager's frame (decorations $(motif_decorations), extents $(xprop -id "$win" _NET_FRAME_EXTENTS), state $(xprop -id "$win" _NET_WM_STATE))"; fi
if wait_for '[ "$(field "$(chrome)" windowButtons)" = 0 ]'; then pass "windowed: the page draws no window buttons"
else fail "windowed: the page draws no window buttons ($(chrome))"; fi

# 6. The note was shown once: a restart in the same home starts shown, without it. The
#    restart finds a saved chat, which is the first thing the page draws (no welcome first).
kill -INT "$pid"
wait_for '! alive'
wait "$pid" 2>/dev/null
python3 - "$HOME/.local/share/com.tavrinstudio.tavrin/tavrin/chats/store.json" <<'PY'
import json, os, sys, time
now = int(time.time())
messages = [{"role": "assistant", "text": "Back again, how can I help?"}, {"role": "user", "text": "how full is my disk"}]
chat = {"id": "chat-saved", "title": "Disk", "created_at": now - 60, "updated_at": now - 60, "messages": messages}
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], "w") as f:
    json.dump({"version": 1, "active_id": "chat-saved", "sessions": [chat]}, f)
PY
start_app
wait_for mapped 60
wait_for '[[ "$(title)" == *" · ready" ]]'
if [ "$(field "$(chrome)" trayNote)" = None ]; then pass "the note shows only once"; else fail "the note shows only once ($(chrome))"; fi
if wait_for '[[ "$(field "$(chrome)" shown)" == *"how full is my disk"* ]]'; then
  shown=$(field "$(chrome)" shown)
  if [[ $shown == '["Tavrin'*'Back again'* && $shown != *Welcome!* ]]; then pass "a restart draws the saved chat first, no welcome before it"
  else fail "a restart draws the saved chat first, no welcome before it (shown: $shown)"; fi
else fail "a restart draws the saved chat (chrome: $(chrome))"; fi
kill -INT "$pid"
wait_for '! alive'
wait "$pid" 2>/dev/null
pid=""

# 7. With a tray, the start stays hidden.
start_xembed_tray
start_app
wait_for '[[ "$(title)" == *" · ready" ]]'
sleep 0.5  # a window shown at start would be mapped by now
if alive && unmapped; then pass "with a tray: hidden at start"; else fail "with a tray: hidden at start ($(map_state))"; fi

[ "$failures" -eq 0 ] || { echo "--- app log"; cat "$scratch/app.log"; }
exit $((failures > 0))
