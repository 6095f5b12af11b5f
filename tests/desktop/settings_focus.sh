#!/usr/bin/env bash
# Real-window keyboard test of the settings pane: the app on its own virtual X display, its
# cloud endpoint pointed at the recording fake model server. With settings open over the
# chat, text typed and Enter reach neither the composer nor the model; after Escape the
# composer has the focus again, and the one request the model sees is the message sent then.
#   settings_focus.sh PATH/TO/tavrin PATH/TO/fake-model-server
set -uo pipefail
app=$(readlink -f "$1")
fake=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
run_on_virtual_display "$0" "$app" "$fake"

make_scratch settings-focus
use_scratch_home
unset DeepSeek_API_KEY deepseek_api_key OPENAI_API_KEY CLOUD_API_KEY OPENAI_BASE_URL OPENAI_API_BASE_URL
start_keyring_and_wm
start_fake_model "$fake"
curl -s -X POST "$model/__fake/reply" -H 'Content-Type: application/json' \
  -d '{"route":"openai","once":false,"body":{"choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"A short reply."}}]}}' >/dev/null

cd "$HOME"
DEEPSEEK_API_KEY=focus-test-key CLOUD_API_BASE_URL="$model" TAVRIN_TEST_PROBE=1 "$app" >>"$scratch/app.log" 2>&1 &
pid=$!
if wait_for 'win=$(main_window)'; then pass "the main window exists"; else fail "the main window exists"; cat "$scratch/app.log"; exit 1; fi
if wait_for '[[ "$(title)" == *" · ready" ]]'; then pass "page laid out its frame"; else fail "page laid out its frame (title: $(title))"; fi
xdotool key ctrl+shift+space
if wait_for mapped; then pass "shortcut shows the panel"; else fail "shortcut shows the panel"; exit 1; fi

# The composer has the focus and a draft; then settings open over it.
xdotool windowfocus --sync "$win"
page_click 300 500
type_question "draft"
xdotool key ctrl+k
xdotool key ctrl+comma
if wait_for '[ "$(title)" = "Tavrin · settings" ]'; then pass "Ctrl+, opens settings"; else fail "Ctrl+, opens settings (title: $(title))"; fi
xdotool type --delay 15 "please write me a poem"
xdotool key Return
xdotool type --delay 15 "ls"
xdotool key Return Escape
if wait_for '[ "$(title)" = "Tavrin · settings closed" ]'; then pass "Escape closes settings"; else fail "Escape closes settings (title: $(title))"; fi

# Back in the composer: this message is the first and only one the model sees.
xdotool type --delay 15 " tell me something short please"
xdotool key Return
store="$HOME/.local/share/com.tavrinstudio.tavrin/tavrin/chats/store.json"
answered() { [ -f "$store" ] && grep -q "A short reply." "$store"; }
if wait_for answered; then pass "the message sent after closing settings was answered"
else fail "the message sent after closing settings was answered (title: $(title); page: $(chrome))"; fi
sent=$(requests | python3 -c '
import json, sys
seen = json.load(sys.stdin)
users = [m["content"] for r in seen for m in json.loads(r["body"])["messages"] if m.get("role") == "user"]
print(len(seen), json.dumps(users))')
if [[ $sent == 1\ * && $sent == *"tell me something short please"* && $sent != *poem* ]]; then
  pass "nothing typed while settings were open reached the composer or the model"
else fail "nothing typed while settings were open reached the composer or the model (seen: $sent)"; fi
store_text=$(cat "$store" 2>/dev/null)
if [[ $store_text != *poem* && $store_text != *'"ls"'* ]]; then pass "the chat holds no message typed behind settings"
else fail "the chat holds no message typed behind settings"; fi

kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
[ "$failures" -eq 0 ]
