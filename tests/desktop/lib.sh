# The common ground of the desktop tests, sourced by each script after it has re-executed
# itself inside a private D-Bus session on a virtual X display (run_on_virtual_display).
# It gives the scratch folder and its clean-up, a scratch home, a private unlocked keyring,
# the window manager with a stand-in tray, the ok/FAIL reporting and the X queries of the
# app's main window.
# The caller sets `pid` to the app's process id and `win` to its main window; processes
# it starts beside the app go into `extra_pids` so that the clean-up ends them too.

# Re-executes SCRIPT ARGS... inside dbus-run-session on an X server of its own (1920x1080), once.
run_on_virtual_display() {
  if [ -z "${TAVRIN_DESKTOP_INNER:-}" ]; then
    export TAVRIN_DESKTOP_INNER=1
    exec dbus-run-session -- bash "$(dirname "${BASH_SOURCE[0]}")/own_display.sh" 1920x1080x24 bash "$@"
  fi
}

# Makes the scratch folder /tmp/tavrin-NAME.XXXXXX (as `scratch`) and removes it on exit,
# after ending the app, the window manager and every process in `extra_pids`.
make_scratch() {
  export NO_AT_BRIDGE=1
  scratch=$(mktemp -d "/tmp/tavrin-$1.XXXXXX")
  extra_pids=()
  trap desktop_cleanup EXIT
}
desktop_cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  local p
  for p in "${extra_pids[@]}" ${wm:-}; do kill "$p" 2>/dev/null; done
  rm -rf "$scratch"
}

# HOME and the runtime folder under the scratch folder (SUFFIX tells several apart).
use_scratch_home() {
  export HOME="$scratch/home${1:-}" XDG_DATA_HOME="" XDG_CACHE_HOME="" XDG_CONFIG_HOME="" XDG_RUNTIME_DIR="$scratch/run${1:-}"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# A keyring of this session's own, unlocked, so the page's credential reads answer at once
# (a keyring of an outer session would leave them waiting); then openbox as `wm`, and a
# stand-in XEmbed tray so that the app starts hidden as on a desktop with a tray (with the
# argument "no-tray" there is none, and the app shows its window at start).
start_keyring_and_wm() {
  unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  eval "$(printf 'desktop\n' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL 2>/dev/null || true
  openbox >/dev/null 2>&1 &
  wm=$!
  [ "${1:-}" = no-tray ] || start_xembed_tray
}

# The stand-in tray (xembed_tray.py); returns once it owns the tray selection.
start_xembed_tray() {
  python3 -u "$(dirname "${BASH_SOURCE[0]}")/xembed_tray.py" >"$scratch/xembed-tray.log" 2>&1 &
  extra_pids+=($!)
  wait_for 'grep -qs "^owned" "$scratch/xembed-tray.log"' || echo "the stand-in tray did not start: $(cat "$scratch/xembed-tray.log")"
}

# The recording fake model server FAKE, started in the background; sets `model` to its
# address, and `requests` prints what it has recorded.
start_fake_model() {
  "$1" >"$scratch/fake.addr" 2>"$scratch/fake.log" &
  extra_pids+=($!)
  wait_for '[ -s "$scratch/fake.addr" ]'
  model=$(head -1 "$scratch/fake.addr")
}
requests() { curl -s "$model/__fake/requests"; }
request_count() { requests | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'; }

failures=0
pass() { echo "ok   - $1"; }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }
# Polls a condition (shell text) every 0.1 s for up to SECONDS (30); no fixed sleeps.
wait_for() {
  local until=$((SECONDS + ${2:-30}))
  while [ "$SECONDS" -lt "$until" ]; do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# xwininfo, xprop and xdotool with an empty argument (a window id that was never found)
# end the test at once with a message instead of running: `xwininfo -id ""` waits forever.
# Called inside $(...) they still stop the test's own shell, through a signal.
trap 'exit 1' USR1
no_empty_window_id() {
  local a
  for a in "${@:2}"; do
    if [ -z "$a" ]; then
      echo "FAIL - $1 was given an empty window id (args: ${*:2}); the app's window was not found, the test ends here" >&2
      kill -USR1 $$
      exit 1
    fi
  done
}
xwininfo() { no_empty_window_id xwininfo "$@"; command xwininfo "$@"; }
xprop() { no_empty_window_id xprop "$@"; command xprop "$@"; }
# xdotool is checked only where it takes a window: a command that types may be given an
# empty text on purpose.
xdotool() {
  case "$1 $*" in
    window*|*" --window "*) no_empty_window_id xdotool "$@" ;;
  esac
  command xdotool "$@"
}

alive() { kill -0 "$pid" 2>/dev/null; }
# The app's main window (the one whose role is "main").
main_window() {
  local w
  for w in $(xdotool search --pid "$pid" 2>/dev/null); do
    if xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q '"main"'; then echo "$w"; return 0; fi
  done
  return 1
}
# The page's window chrome from the probe (SIGHUP): a JSON object, then "gtk-dark 0|1".
chrome() {
  local before
  before=$(grep -c "tavrin-probe: chrome" "$scratch/app.log")
  kill -HUP "$pid"
  wait_for '[ "$(grep -c "tavrin-probe: chrome" "$scratch/app.log")" -gt "$before" ]' || return 1
  grep "tavrin-probe: chrome" "$scratch/app.log" | tail -1 | sed 's/^tavrin-probe: chrome //'
}
# Whether the page gave the window a title starting with TEXT, as the probe prints each one
# to the app's log LOG (default $scratch/app.log): a title may last only a moment (the
# platform's, before the onboarding's takes its place), too short for a look at the window.
seen_title() { grep -q "^tavrin-probe: title $1" "${2:-$scratch/app.log}"; }
# Whether the page has had the back end's first answers, by the titles in LOG: the platform
# check's, or the onboarding's, which waits for answers too. The web view may pass on only
# the later of two titles set in quick succession, and on a first start the onboarding's
# follows the platform's at once.
page_answered() { seen_title "Tavrin · linux" "$@" || seen_title "Tavrin · onboarding" "$@"; }
# Types a question into the composer (Ctrl+K focuses it) and waits until the page holds
# all of it: a busy machine may still be handing the shown window its focus.
type_question() {
  xdotool key ctrl+k
  wait_for '[ "$(field "$(chrome)" focus)" = tavrin-composer-input ]' || fail "Ctrl+K puts the focus in the composer (X focus $(command xdotool getwindowfocus), window $win; chrome: $(chrome))"
  xdotool type --delay 15 "$1"
  wait_for '[ "$(field "$(chrome)" composerLength)" = '"${#1}"' ]' || fail "\"$1\" reaches the composer (chrome: $(chrome))"
}
# Clicks the window at X Y and waits until the page has taken the click in: the web view
# queues the pointer apart from the keys, so on a busy machine a key pressed right after a
# click can reach the page first, and the click's focus then lands after it.
page_click() {
  local before
  before=$(field "$(chrome)" clicks)
  xdotool mousemove --window "$win" "$1" "$2" click 1
  wait_for '[ "$(field "$(chrome)" clicks)" -gt '"${before:-0}"' ] 2>/dev/null' || fail "the page takes the click at $1,$2 (chrome: $(chrome))"
}
# One field of a chrome line, as Python prints it (a list as JSON).
field() { python3 -c 'import json, sys; v = json.loads(sys.argv[1].rsplit(" gtk-dark ", 1)[0]).get(sys.argv[2]); print(json.dumps(v) if isinstance(v, list) else v)' "$1" "$2"; }
map_state() { xwininfo -id "$win" | awk '/Map State:/ {print $3}'; }
mapped() { [ "$(map_state)" = IsViewable ]; }
unmapped() { [ "$(map_state)" = IsUnMapped ]; }
geometry() { xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }
title() { xprop -id "$win" _NET_WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//'; }
# The window's pixels as FILE: a screenshot of the root window cut to the main window
# (its position and size also left in gx gy gw gh).
window_shot() {
  read -r gx gy gw gh < <(geometry)
  import -window root "$scratch/root.png"
  convert "$scratch/root.png" -crop "${gw}x${gh}+${gx}+${gy}" +repage "$1"
}
