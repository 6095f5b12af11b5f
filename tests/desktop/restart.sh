#!/usr/bin/env bash
# The installed layout and the restart that follows an installed update, in the real app:
# the app installed with `cmake --install` into a scratch prefix has a valid launcher entry
# whose window class and icon are the window's, and runs on its own virtual display; its executable
# is then replaced (as an install does) by a stand-in that records how it was started; the
# restart request (SIGUSR2 with the test probe) must end the event loop even though Quit
# was never chosen, and replace the process with the new executable, same process id,
# same arguments.
#   restart.sh BUILD_DIR
set -uo pipefail
build=$(readlink -f "$1")

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
run_on_virtual_display "$0" "$build"

make_scratch restart
use_scratch_home

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL - cmake --install"; exit 1; }
if [ "$("$prefix/bin/tavrin" --version)" = "Tavrin 0.2.0-1" ]; then pass "the installed app reports its version"
else fail "the installed app reports its version"; fi
entry="$prefix/share/applications/com.tavrinstudio.tavrin.desktop"
if out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then pass "the launcher entry is valid"
else fail "the launcher entry is valid: ${out:-missing}"; fi
key() { sed -n "s/^$1=//p" "$entry"; }
if [ "$(key Exec)" = tavrin ] && [ "$(key Icon)" = com.tavrinstudio.tavrin ] && [ "$(key X-GNOME-SingleWindow)" = true ] &&
   [ -n "$(key Name)" ] && [ -n "$(key Comment)" ] && [ -n "$(key Categories)" ]; then pass "the entry names the program, its icon and one window"
else fail "the entry names the program, its icon and one window ($(tr '\n' '|' <"$entry"))"; fi
missing=""
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/com.tavrinstudio.tavrin.png"
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] || missing+=" $size"
done
if [ -z "$missing" ]; then pass "the icon at every size in the hicolor theme"; else fail "the icon at sizes$missing"; fi
if [ ! -e "$prefix/share/tavrin/launcher" ]; then pass "the entry is not among the resources"; else fail "the entry is not among the resources"; fi

TAVRIN_TEST_PROBE=1 "$prefix/bin/tavrin" first "second arg" >"$scratch/app.log" 2>&1 &
pid=$!
# Started: the page has had the back end's answers, so the setup has run.
if wait_for page_answered; then pass "the app started"
else fail "the app started"; cat "$scratch/app.log"; exit 1; fi
# The launcher matches the window by its class.
class=$(for w in $(xdotool search --pid "$pid" 2>/dev/null); do xprop -id "$w" WM_CLASS 2>/dev/null; done | grep -o '"[^"]*"$' | sort -u)
if [ "$class" = "\"$(key StartupWMClass)\"" ]; then pass "the window's class is the entry's StartupWMClass ($class)"
else fail "the window's class is the entry's StartupWMClass (window $class, entry $(key StartupWMClass))"; fi

# An update swaps a new executable in by a rename; the running process keeps the old one.
cat >"$prefix/bin/tavrin.new" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$\$" "\$@" > "$scratch/restarted"
SCRIPT
chmod 755 "$prefix/bin/tavrin.new"
mv "$prefix/bin/tavrin.new" "$prefix/bin/tavrin"

kill -USR2 "$pid"
if wait_for '[ -s "$scratch/restarted" ]'; then pass "the restart started the new executable"
else fail "the restart started the new executable"; cat "$scratch/app.log"; fi
expected=$(printf '%s\n' "$pid" first "second arg")
if [ "$(cat "$scratch/restarted" 2>/dev/null)" = "$expected" ]; then pass "same process, same arguments"
else fail "same process, same arguments (got: $(tr '\n' '|' < "$scratch/restarted" 2>/dev/null))"; fi
if wait_for '! kill -0 "$pid" 2>/dev/null'; then pass "the old instance is gone"; pid=""
else fail "the old instance is gone"; fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
