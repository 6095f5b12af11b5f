#!/usr/bin/env bash
# The look of a wide standard window (1600 px) in the real app, both themes: a chat turn
# with a shell command, the settings pane and the About box. The window manager draws the
# frame and the desktop's menu bar sits above the page; the menu bar follows the page's
# theme as it is switched (light, then dark, then back), its labels standing out from it
# (a contrast of 3:1 at least), and the window keeps answering. A tooltip goes with its
# control when the layout moves it from under a resting pointer.
# The chat column keeps the composer's measure however wide the window is. Screenshots of
# each step are kept with TAVRIN_SMOKE_SHOTS=DIR: wide-chat-THEME, wide-settings-THEME and
# wide-about-THEME, the menu bar's wide-bar-THEME, and wide-tooltip-gone.
#   wide_look.sh PATH/TO/tavrin PATH/TO/fake-model-server
set -uo pipefail
app=$(readlink -f "$1")
fake=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
run_on_virtual_display "$0" "$app" "$fake"

make_scratch wide-look
shots=${TAVRIN_SMOKE_SHOTS:-$scratch}
mkdir -p "$shots"
use_scratch_home
unset DeepSeek_API_KEY deepseek_api_key OPENAI_API_KEY CLOUD_API_KEY OPENAI_BASE_URL OPENAI_API_BASE_URL
start_keyring_and_wm
start_fake_model "$fake"

reply() { curl -s -X POST "$model/__fake/reply" -H 'Content-Type: application/json' -d "$1" >/dev/null; }
# One turn a theme: the tool call, then the model's answer after it has seen the output.
for _ in light dark; do
  reply '{"route":"openai","once":true,"body":{"choices":[{"index":0,"finish_reason":"tool_calls","message":{"role":"assistant","content":null,"tool_calls":[{"id":"call_1","type":"function","function":{"name":"shell_run","arguments":"{\"command\":\"ls -la /usr/share | head -4; uname -s\"}"}}]}}]}}'
  reply '{"route":"openai","once":true,"body":{"choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"Your home folder holds a few entries, and this computer runs Linux. Café, naïve, Straße: the letters stay in one face."}}]}}'
done

cd "$HOME"
DEEPSEEK_API_KEY=wide-look-key CLOUD_API_BASE_URL="$model" TAVRIN_TEST_PROBE=1 "$app" >>"$scratch/app.log" 2>&1 &
pid=$!
if ! wait_for 'win=$(main_window)'; then fail "the main window exists"; cat "$scratch/app.log"; exit 1; fi
wait_for '[[ "$(title)" == *" · ready" ]]' || { fail "page laid out its frame (title: $(title))"; exit 1; }
xdotool key ctrl+shift+space
wait_for mapped || { fail "the shortcut shows the panel"; exit 1; }

field() {
  python3 -c 'import json, sys
v = json.loads(sys.argv[1].rsplit(" gtk-dark ", 1)[0])
for k in sys.argv[2].split("."):
    v = v.get(k) if isinstance(v, dict) else None
print(json.dumps(v) if isinstance(v, list) else v)' "$1" "$2"
}
gtk_dark() { [[ $1 == *" gtk-dark 1" ]]; }
frame_top() { xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | awk -F', ' '/=/ {print $3}'; }
# The menu bar's height: the window's height less the page's.
bar_height() {
  local vh
  vh=$(field "$(chrome)" viewport | python3 -c 'import json, sys; print(json.load(sys.stdin)[1])')
  read -r _ _ _ gh < <(geometry)
  echo $((gh - vh))
}
# Mean brightness (0..100) of a region x y w h of a screenshot.
brightness() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -format '%[fx:int(100*mean)]' info:; }
# The contrast ratio (1..21) between the darkest and the brightest pixel of the menu bar's
# items (its first 400 px) in a screenshot: the labels' text against the bar.
bar_contrast() {
  convert "$1" -crop "400x$((bar - 4))+0+2" +repage -colorspace Gray -format '%[fx:minima] %[fx:maxima]' info: |
    python3 -c 'import sys
lin = lambda c: c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
lo, hi = (lin(float(v)) for v in sys.stdin.read().split())
print(round((hi + 0.05) / (lo + 0.05), 1))'
}
labels_stand_out() { python3 -c 'import sys; sys.exit(float(sys.argv[1]) < 3)' "$(bar_contrast "$1")"; }
pixels_like() { convert "$1" -fuzz "$3" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info:; }
# A screenshot NAME once the window has stopped changing: two shots in a row that differ in
# no more than a blinking caret's pixels.
settled() {
  window_shot "$scratch/settle.png"
  [ -f "$shots/$1.png" ] && [ "$(compare -metric AE -fuzz 5% "$scratch/settle.png" "$shots/$1.png" null: 2>&1)" -le 100 ] 2>/dev/null && return 0
  cp "$scratch/settle.png" "$shots/$1.png"
  return 1
}
shot() { rm -f "$shots/$1.png"; wait_for "settled $1" 30 || echo "  ($1 still changing)"; }
# A point of the page (its own coordinates) clicked in the window, below the menu bar.
click_control() {
  local at
  at=$(field "$(chrome)" "$1")
  [ "$at" != None ] || return 1
  read -r x y < <(python3 -c 'import json, sys; p = json.loads(sys.argv[1]); print(p[0], p[1] + int(sys.argv[2]))' "$at" "$bar")
  page_click "$x" "$y"
  xdotool mousemove --window "$win" 800 600  # no tooltip over the next screenshot
}

# A tooltip goes with its control: the pointer rests on the "Window" chip until its tooltip
# shows, then the panel widens under the still pointer, the chip moves away, and the page
# has the window hit-test the pointer again.
tooltips() {
  local w
  for w in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$w" | grep -q IsViewable && xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && echo "$w"
  done
}
xdotool mousemove --window "$win" 441 22
if wait_for '[ -n "$(tooltips)" ]'; then
  xdotool windowsize "$win" 1000 920
  if wait_for '[ "$(geometry | cut -d" " -f3)" = 1000 ]' && wait_for '[ -z "$(tooltips)" ]'; then
    pass "the chip's tooltip goes once the chip has moved from under the resting pointer"
  else fail "the chip's tooltip goes once the chip has moved from under the resting pointer (tooltip $(tooltips), $(geometry))"; fi
  window_shot "$shots/wide-tooltip-gone.png"
else fail "the resting pointer shows the chip's tooltip"; fi
xdotool windowsize "$win" 600 920
wait_for '[ "$(geometry | cut -d" " -f3)" = 600 ]'

# The windowed mode (the mode bar's "Window" chip), 1600 px wide. (The settings open from
# the page's own button: the menu bar's Settings item brings the panel, as the tray's does.)
page_click 441 22
xdotool mousemove --window "$win" 300 600
if wait_for '[ "$(frame_top)" -gt 0 ] 2>/dev/null'; then pass "windowed: the window manager's frame"
else fail "windowed: the window manager's frame ($(xprop -id "$win" _NET_FRAME_EXTENTS))"; fi
xdotool windowsize "$win" 1600 1000
if wait_for '[ "$(geometry | cut -d" " -f3)" = 1600 ]'; then pass "the window is 1600 px wide"
else fail "the window is 1600 px wide ($(geometry))"; fi
wait_for '[ "$(bar_height)" -ge 20 ]'
bar=$(bar_height)

store="$HOME/.local/share/com.tavrinstudio.tavrin/tavrin/chats/store.json"
answers() { [ -f "$store" ] && grep -o "the letters stay in one face" "$store" | wc -l || echo 0; }
blocks() { [ -f "$store" ] && python3 -c 'import json, sys; print(sum(1 for s in json.load(open(sys.argv[1]))["sessions"] for m in s["messages"] if (m.get("command_result") or {}).get("state") == "completed"))' "$store" || echo 0; }

for theme in light dark; do
  # The menu bar in the page's theme: light on a light page, dark on a dark one.
  if [ "$theme" = light ]; then bar_ok='[ "$(brightness "$scratch/bar.png" 2 2 120 $((bar - 4)))" -ge 70 ]'
  else bar_ok='[ "$(brightness "$scratch/bar.png" 2 2 120 $((bar - 4)))" -le 35 ]'; fi
  themed() { c=$(chrome) && [ "$(field "$c" theme)" = "$theme" ] && { [ "$theme" = dark ] && gtk_dark "$c" || ! gtk_dark "$c"; }; }
  if wait_for themed && wait_for "window_shot '$scratch/bar.png'; $bar_ok"; then pass "$theme: the page and the menu bar are $theme"
  else fail "$theme: the page and the menu bar are $theme (chrome $(chrome), bar brightness $(brightness "$scratch/bar.png" 2 2 120 $((bar - 4))))"; fi
  if wait_for "window_shot '$scratch/bar.png'; labels_stand_out '$scratch/bar.png'"; then pass "$theme: the menu bar's labels stand out from it ($(bar_contrast "$scratch/bar.png"):1)"
  else fail "$theme: the menu bar's labels stand out from it ($(bar_contrast "$scratch/bar.png"):1, at least 3:1 wanted)"; fi
  cp "$scratch/bar.png" "$shots/wide-bar-$theme.png"

  # A chat turn with a command block.
  before=$(blocks) answered=$(answers)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool key ctrl+n
  type_question "what is in my home folder?"
  xdotool key Return
  if wait_for '[ "$(blocks)" -gt "$before" ]' 60 && wait_for 'window_shot "$scratch/chat.png"; [ "$(pixels_like "$scratch/chat.png" "#34a853" 12%)" -ge 40 ] || [ "$(pixels_like "$scratch/chat.png" "#81c995" 12%)" -ge 40 ]' 60; then
    pass "$theme: the command ran and its block is drawn"
  else fail "$theme: the command ran and its block is drawn ($(blocks) blocks)"; fi
  wait_for '[ "$(answers)" -gt "$answered" ]'
  shot "wide-chat-$theme"
  c=$(chrome)
  composer=$(field "$c" widths.composer) message=$(field "$c" widths.message) block=$(field "$c" widths.commandBlock)
  if [ "$composer" -le 720 ] && [ "$message" -le "$composer" ] && [ "$block" -le "$composer" ] && [ "$block" -gt 0 ]; then
    pass "$theme: messages ($message px) and the command block ($block px) keep the composer's measure ($composer px)"
  else fail "$theme: the chat column keeps its measure (composer $composer, message $message, block $block)"; fi

  # The settings pane, then the About box from its button.
  click_control settingsButton
  if wait_for '[ "$(title)" = "Tavrin · settings" ]'; then pass "$theme: settings open"; else fail "$theme: settings open"; fi
  shot "wide-settings-$theme"
  vh=$(field "$(chrome)" viewport | python3 -c 'import json, sys; print(json.load(sys.stdin)[1])')
  about_in_view() { local y; y=$(field "$(chrome)" aboutButton | python3 -c 'import json, sys; p = json.load(sys.stdin); print(p[1] if p else -1)'); [ "$y" -gt 0 ] && [ "$y" -lt $((vh - 30)) ]; }
  # Scrolled in the pane's right margin, where no control (and no tooltip) is.
  wait_for 'about_in_view || { xdotool mousemove --window "$win" 1500 500 click --repeat 10 5; false; }' 90
  shot "wide-settings-$theme-end"
  click_control aboutButton
  if wait_for '[ "$(field "$(chrome)" aboutOpen)" = True ]'; then pass "$theme: the About box opens"; else fail "$theme: the About box opens"; fi
  shot "wide-about-$theme"
  xdotool key Escape
  wait_for '[ "$(field "$(chrome)" aboutOpen)" = False ]'
  xdotool key Escape
  wait_for '[ "$(title)" = "Tavrin · settings closed" ]'

  # The theme button: system (light here) → light → dark, switched live.
  if [ "$theme" = light ]; then
    click_control themeButton
    wait_for '[ "$(field "$(chrome)" themeTitle)" = "Theme: light" ]'
    click_control themeButton
  fi
done

# Back to the system's (light) theme: the menu bar turns light again, the window answers.
click_control themeButton
if wait_for '! gtk_dark "$(chrome)"' && wait_for "window_shot '$scratch/bar.png'; [ \"\$(brightness '$scratch/bar.png' 2 2 120 $((bar - 4)))\" -ge 70 ]"; then
  pass "system: the menu bar is light again"
else fail "system: the menu bar is light again (chrome $(chrome))"; fi
if wait_for "window_shot '$scratch/bar.png'; labels_stand_out '$scratch/bar.png'"; then pass "system: the menu bar's labels stand out from it ($(bar_contrast "$scratch/bar.png"):1)"
else fail "system: the menu bar's labels stand out from it ($(bar_contrast "$scratch/bar.png"):1, at least 3:1 wanted)"; fi
click_control settingsButton
if wait_for '[ "$(title)" = "Tavrin · settings" ]'; then pass "the window still answers after the theme switches"
else fail "the window still answers after the theme switches"; fi

kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
[ "$failures" -eq 0 ] || { echo "--- app log"; tail -50 "$scratch/app.log"; }
exit $((failures > 0))
