#!/usr/bin/env bash
# Real-window chat turn: the app on its own virtual X display with openbox, in a private
# D-Bus session and a scratch home, its cloud endpoint pointed at the recording fake model
# server. A question typed into the composer gets a shell_run tool call back; the command
# runs in the persistent shell, its result goes back to the model, and the chat keeps the
# command block. Then a risky command: the review dialog opens, Tab and Enter approve it, and
# the live terminal draws the command's red line in red while it runs. Screenshots: the
# block in the window (light and dark), the review dialog, the live terminal.
#   chat_turn.sh PATH/TO/tavrin PATH/TO/fake-model-server
set -uo pipefail
app=$(readlink -f "$1")
fake=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
run_on_virtual_display "$0" "$app" "$fake"

make_scratch chat-turn
shots=${TAVRIN_SMOKE_SHOTS:-$scratch}
use_scratch_home
unset DeepSeek_API_KEY deepseek_api_key OPENAI_API_KEY CLOUD_API_KEY OPENAI_BASE_URL OPENAI_API_BASE_URL
start_keyring_and_wm
start_fake_model "$fake"
snap() { window_shot "$shots/$1.png"; }

reply() { curl -s -X POST "$model/__fake/reply" -H 'Content-Type: application/json' -d "$1" >/dev/null; }
# First the tool call, then the model's answer after it has seen the command's output.
reply '{"route":"openai","once":true,"body":{"choices":[{"index":0,"finish_reason":"tool_calls","message":{"role":"assistant","content":null,"tool_calls":[{"id":"call_1","type":"function","function":{"name":"shell_run","arguments":"{\"command\":\"echo hello-from-the-shell; uname -s\"}"}}]}}]}}'
reply '{"route":"openai","once":true,"body":{"choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"The shell says hello, on Linux."}}]}}'

# The shell starts in the app's folder: the scratch home.
cd "$HOME"
DEEPSEEK_API_KEY=chat-test-key CLOUD_API_BASE_URL="$model" TAVRIN_TEST_PROBE=1 "$app" >>"$scratch/app.log" 2>&1 &
pid=$!
if wait_for 'win=$(main_window)'; then pass "the main window exists"; else fail "the main window exists"; cat "$scratch/app.log"; exit 1; fi
if wait_for '[[ "$(title)" == *" · ready" ]]'; then pass "page laid out its frame"; else fail "page laid out its frame (title: $(title))"; fi
xdotool key ctrl+shift+space
if wait_for mapped; then pass "shortcut shows the panel"; else fail "shortcut shows the panel"; exit 1; fi
xdotool windowfocus --sync "$win"  # the shown page takes the click

# Typed into the composer, sent with Enter.
ask() { type_question "$1"; xdotool key Return; }
page_click 300 500
ask "please greet me from the shell"
if wait_for '[ "$(request_count)" -ge 2 ]' 60; then pass "the model was asked twice (tool call, then its result)"
else fail "the model was asked twice (got $(request_count); title: $(title); chrome: $(chrome))"; tail -20 "$scratch/app.log"; fi

tool_result=$(requests | python3 -c '
import json, sys
seen = json.load(sys.stdin)
msgs = json.loads(seen[1]["body"])["messages"]
tool = [m for m in msgs if m.get("role") == "tool"]
print(json.loads(tool[0]["content"])["stdout"] if tool else "")')
if [[ $tool_result == *hello-from-the-shell*Linux* ]]; then pass "the command's output went back to the model"
else fail "the command's output went back to the model (got: $tool_result)"; fi

store="$HOME/.local/share/com.tavrinstudio.tavrin/tavrin/chats/store.json"
saved() {
  [ -f "$store" ] && python3 - "$store" <<'PY'
import json, sys
store = json.load(open(sys.argv[1]))
msgs = [m for s in store["sessions"] for m in s["messages"]]
block = [m for m in msgs if m.get("command_executed") == "echo hello-from-the-shell; uname -s"]
ok = block and block[0]["command_result"]["state"] == "completed" and "hello-from-the-shell" in block[0]["command_result"]["stdout"]
sys.exit(0 if ok and any(m["text"] == "The shell says hello, on Linux." for m in msgs) else 1)
PY
}
if wait_for saved; then pass "the chat keeps the command block and the answer"; else fail "the chat keeps the command block and the answer"; fi

# The block in the window: the command block's green "Completed" state label is drawn.
green_pixels() { convert "$shots/chat-turn-light.png" -fuzz 12% -fill black +opaque '#34a853' -fill white -opaque '#34a853' -format '%[fx:int(mean*w*h)]' info:; }
wait_for 'snap chat-turn-light; green=$(green_pixels); [ "${green:-0}" -ge 40 ]'
if [ "${green:-0}" -ge 40 ]; then pass "screenshot shows the completed command block ($green green pixels)"
else fail "screenshot shows the completed command block ($green green pixels)"; fi
# A risky command in the second turn: the review dialog (its red Approve button drawn),
# approved from the keyboard (Deny has the focus; Tab moves to Approve).
mkdir -p "$HOME/scratch"
risky="printf '\\033[31mred-line\\033[0m\\n'; for i in \$(seq 10); do echo live-\$i; sleep 0.5; done; rm -rf ./scratch"
reply "$(python3 -c '
import json, sys
args = json.dumps({"command": sys.argv[1]})
call = {"id": "call_2", "type": "function", "function": {"name": "shell_run", "arguments": args}}
msg = {"role": "assistant", "content": None, "tool_calls": [call]}
print(json.dumps({"route": "openai", "once": True, "body": {"choices": [{"index": 0, "finish_reason": "tool_calls", "message": msg}]}}))
' "$risky")"
reply '{"route":"openai","once":true,"body":{"choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"Deleted the scratch folder."}}]}}'
pixels() { convert "$shots/$1.png" -fuzz "$3" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info:; }
ask "please delete the scratch folder"
if wait_for 'snap review; [ "$(pixels review "#ea4335" 6%)" -ge 500 ]' 60; then pass "the review dialog opens for rm -rf"
else fail "the review dialog opens for rm -rf"; fi
[ -d "$HOME/scratch" ] && pass "nothing ran before the approval" || fail "nothing ran before the approval"
xdotool key Tab Return
if wait_for 'snap live-terminal; [ "$(pixels live-terminal "#cc0000" 8%)" -ge 20 ]'; then pass "the live terminal draws the red line in red"
else fail "the live terminal draws the red line in red"; fi
answered() { [ -f "$store" ] && grep -q "Deleted the scratch folder." "$store"; }
if wait_for '[ ! -d "$HOME/scratch" ] && answered'; then pass "the approved command ran and the model answered"
else fail "the approved command ran and the model answered"; fi

# And in the dark theme (the title bar's theme button: system → light → dark).
xdotool mousemove --window "$win" 508 22 click 1
wait_for '[ "$(field "$(chrome)" theme)" = light ]' || fail "the theme button turns the light theme on (chrome: $(chrome))"
xdotool mousemove --window "$win" 508 22 click 1
wait_for '[ "$(field "$(chrome)" theme)" = dark ]' || fail "the theme button turns the dark theme on (chrome: $(chrome))"
xdotool mousemove --window "$win" 300 500
snap chat-turn-dark

kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
[ "$failures" -eq 0 ]
