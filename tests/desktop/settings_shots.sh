#!/usr/bin/env bash
# The onboarding card and the settings pane in the real window (WebKitGTK), in both
# themes: the app starts in a scratch home with no model configured, so the wizard shows;
# Escape closes it and Ctrl+, opens settings. The theme follows the desktop's (the page's
# default mode is "system"), set per run through GTK_THEME. Each step is checked on a
# screenshot of the window, in the theme's own colours.
#   settings_shots.sh PATH/TO/tavrin      (TAVRIN_SMOKE_SHOTS=DIR keeps the screenshots)
set -uo pipefail
app=$(readlink -f "$1")

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
run_on_virtual_display "$0" "$app"

make_scratch shots
shots=${TAVRIN_SMOKE_SHOTS:-$scratch}
mkdir -p "$shots"
start_keyring_and_wm
# The window's screenshot as FILE.
snap() { window_shot "$1"; }
# How many pixels of FILE have exactly the colour #RRGGBB.
count_colour() { convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:; }
# Whether pictures A and B have the same pixels.
same_picture() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -format '#%[hex:p{0,0}]' info: | cut -c1-7; }
# The wizard is drawn once its primary button shows in the theme's accent (a solid block
# of at least 1,500 pixels); the settings pane once its column's margin shows the
# theme's base colour, which only the pane paints (it covers the chats pane too).
wizard_drawn() { snap "$1" && [ "$(count_colour "$1" "$accent")" -ge 1500 ]; }
pane_drawn() { snap "$1" && [ "$(pixel "$1" 8 $((gh / 2)))" = "$base" ]; }

wait_for 'xdpyinfo >/dev/null 2>&1'
for theme in light dark; do
  use_scratch_home "-$theme"
  gtk_theme=Adwaita
  [ "$theme" = dark ] && gtk_theme=Adwaita:dark
  GTK_THEME=$gtk_theme TAVRIN_TEST_PROBE=1 "$app" >"$scratch/app-$theme.log" 2>&1 &
  pid=$!
  if ! wait_for 'win=$(main_window)'; then fail "$theme: the main window exists"; cat "$scratch/app-$theme.log"; continue; fi
  # The page has loaded and answered its first command once the probe's title shows.
  wait_for 'page_answered "$scratch/app-$theme.log"'
  xdotool key ctrl+shift+space
  if ! wait_for mapped; then fail "$theme: the shortcut shows the window ($(map_state))"; fi
  read -r _ _ gw gh < <(geometry)

  if [ "$theme" = light ]; then accent='#1A73E8' base='#F8F9FC'; else accent='#8AB4F8' base='#0A0A0A'; fi
  if wait_for '[ "$(title)" = "Tavrin · onboarding" ]' && wait_for "wizard_drawn '$shots/onboarding-$theme.png'"; then
    pass "$theme: the onboarding card is drawn in the $theme theme"
  else
    fail "$theme: the onboarding card is drawn in the $theme theme (title: $(title))"
  fi

  # Escape closes the wizard; Ctrl+, opens settings over the content pane.
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key Escape
  wait_for 'snap "$scratch/after.png" && [ "$(count_colour "$scratch/after.png" "$accent")" -lt 1500 ]'
  xdotool key ctrl+comma
  if wait_for '[ "$(title)" = "Tavrin · settings" ]' && wait_for "pane_drawn '$shots/settings-$theme.png'"; then
    pass "$theme: the settings pane is drawn in the $theme theme"
  else
    fail "$theme: the settings pane is drawn in the $theme theme (title: $(title), margin $(pixel "$shots/settings-$theme.png" 8 $((gh / 2))))"
  fi
  # Further down the pane: agent access and the sections after it.
  xdotool mousemove --window "$win" $((gw / 2)) $((gh / 2)) click 5 click 5 click 5 click 5 click 5 click 5
  # The picture once the pane has moved and come to rest (two pictures in a row the same).
  wait_for "snap '$scratch/scrolled.png' && ! same_picture '$shots/settings-$theme.png' '$scratch/scrolled.png' &&
    snap '$shots/settings-$theme-2.png' && same_picture '$scratch/scrolled.png' '$shots/settings-$theme-2.png'"

  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
done

[ "$failures" -eq 0 ] || { for f in "$scratch"/app-*.log; do echo "--- $f"; cat "$f"; done; }
exit $((failures > 0))
