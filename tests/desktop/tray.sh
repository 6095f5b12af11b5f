#!/usr/bin/env bash
# The tray icon as a StatusNotifier item: with a tray host on the session bus, the app
# registers its item with the tooltip as title and the tray menu; the host clicks
# "Quit Tavrin" in that menu and the app ends with status 0.
#   tray.sh PATH/TO/tavrin PATH/TO/tavrin_tray_host
set -uo pipefail
app=$(readlink -f "$1")
host=$(readlink -f "$2")
if [ -z "${TAVRIN_TRAY_INNER:-}" ]; then
  export TAVRIN_TRAY_INNER=1
  exec dbus-run-session -- bash "$(dirname "$0")/own_display.sh" 1280x800x24 bash "$0" "$app" "$host"
fi
export NO_AT_BRIDGE=1
scratch=$(mktemp -d /tmp/tavrin-tray.XXXXXX)
export HOME="$scratch/home" XDG_DATA_HOME="" XDG_CACHE_HOME="" XDG_CONFIG_HOME="" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
trap 'kill $app_pid $host_pid 2>/dev/null; rm -rf "$scratch"' EXIT

"$host" "Quit Tavrin" >"$scratch/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 100); do grep -q watching "$scratch/host.log" && break; sleep 0.1; done
"$app" >"$scratch/app.log" 2>&1 &
app_pid=$!
wait "$host_pid"; host_status=$?
app_status=124
for _ in $(seq 100); do
  if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; app_status=$?; break; fi
  sleep 0.1
done

failures=0
check() { if eval "$2"; then echo "ok   - $1"; else echo "FAIL - $1"; failures=$((failures + 1)); fi; }
check "the item's title is the tray tooltip" 'grep -qx "title Tavrin — click to open panel from the system tray" "$scratch/host.log"'
check "the menu opens with the show item" 'grep -qx "menu 🦙 Show System tray" "$scratch/host.log"'
check "the menu holds Pop Out Window and Settings" 'grep -qx "menu Pop Out Window" "$scratch/host.log" && grep -qx "menu 🍄 Settings" "$scratch/host.log"'
check "the host clicked Quit" '[ "$host_status" -eq 0 ]'
check "Quit from the tray menu exits with 0" '[ "$app_status" -eq 0 ]'
[ "$failures" -eq 0 ] || { echo "--- host"; cat "$scratch/host.log"; echo "--- app"; cat "$scratch/app.log"; }
exit $((failures > 0))
