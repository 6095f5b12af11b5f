#!/usr/bin/env bash
# A flood of output in the real window: the model asks for a command that prints 1 GiB
# (`yes … | head -c 1024M`). While it runs, the memory of the app and its web processes
# stays within 64 MiB of what it was before, and the window keeps answering (the probe's
# chrome query goes through the main loop and the page's script); when the run ends the
# model gets the result, its answer comes, and the chat store holds the command block with
# its result. Before it, one ordinary turn with a short command: a page's first turn costs
# it 13-25 MiB whatever the command prints (the code and views it uses from then on),
# which is not the flood's. Behaviour, not speed: every wait is a condition with a
# generous limit.
#   output_flood.sh PATH/TO/tavrin PATH/TO/fake-model-server
set -uo pipefail
app=$(readlink -f "$1")
fake=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)

source "$here/lib.sh"
run_on_virtual_display "$0" "$app" "$fake"

make_scratch output-flood
use_scratch_home
unset DeepSeek_API_KEY deepseek_api_key OPENAI_API_KEY CLOUD_API_KEY OPENAI_BASE_URL OPENAI_API_BASE_URL
start_keyring_and_wm
start_fake_model "$fake"

command="yes 'a line of the flood in the window' | head -c 1024M"
reply() { curl -s -X POST "$model/__fake/reply" -H 'Content-Type: application/json' -d "$1" >/dev/null; }
# The model's call of shell_run with COMMAND, then its answer TEXT.
run_then_answer() {
  reply "$(python3 -c '
import json, sys
args = json.dumps({"command": sys.argv[1]})
call = {"id": sys.argv[2], "type": "function", "function": {"name": "shell_run", "arguments": args}}
msg = {"role": "assistant", "content": None, "tool_calls": [call]}
print(json.dumps({"route": "openai", "once": True, "body": {"choices": [{"index": 0, "finish_reason": "tool_calls", "message": msg}]}}))
' "$1" "$2")"
  reply '{"route":"openai","once":true,"body":{"choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"'"$3"'"}}]}}'
}
run_then_answer "echo ready" call_ready "Ready when you are."
run_then_answer "$command" call_flood "That was a lot of output."

cd "$HOME"
DEEPSEEK_API_KEY=flood-test-key CLOUD_API_BASE_URL="$model" TAVRIN_TEST_PROBE=1 "$app" >>"$scratch/app.log" 2>&1 &
pid=$!
if wait_for 'win=$(main_window)'; then pass "the main window exists"; else fail "the main window exists"; cat "$scratch/app.log"; exit 1; fi
if wait_for '[[ "$(title)" == *" · ready" ]]'; then pass "page laid out its frame"; else fail "page laid out its frame (title: $(title))"; fi
xdotool key ctrl+shift+space
if wait_for mapped; then pass "shortcut shows the panel"; else fail "shortcut shows the panel"; exit 1; fi
xdotool windowfocus --sync "$win"  # as in chat_turn.sh: the shown page takes the click

# The resident memory of the app and its web processes (not the shell's commands), in KiB.
resident() {
  local p total=0 kb
  for p in $pid $(pgrep -P "$pid") $(for c in $(pgrep -P "$pid"); do pgrep -P "$c"; done); do
    case "$(cat /proc/"$p"/comm 2>/dev/null)" in
      tavrin*|WebKit*) kb=$(awk '/^VmRSS:/ {print $2}' /proc/"$p"/status 2>/dev/null); total=$((total + ${kb:-0})) ;;
    esac
  done
  echo "$total"
}
store="$HOME/.local/share/com.tavrinstudio.tavrin/tavrin/chats/store.json"
stored() { [ -f "$store" ] && grep -q "$1" "$store"; }
answered() { stored "That was a lot of output."; }

page_click 300 500
type_question "please get ready"
xdotool key Return
if wait_for 'stored "Ready when you are."' 120; then pass "the first turn ended"
else fail "the first turn ended (chrome: $(chrome))"; exit 1; fi
type_question "please print a lot"
# The baseline: the page after its first turn, with the question typed.
wait_for 'chrome >/dev/null' || fail "the window answers before the run"
baseline=$(resident)
xdotool key Return
if wait_for '[ "$(request_count)" -ge 3 ]' 60; then pass "the model was asked"
else fail "the model was asked (title: $(title); chrome: $(chrome))"; exit 1; fi

# While the command runs: memory sampled, and the window asked every few seconds.
peak=$baseline
unanswered=0
asked_at=$SECONDS
until=$((SECONDS + 900))
while [ "$SECONDS" -lt "$until" ] && ! answered; do
  now=$(resident)
  [ "$now" -gt "$peak" ] && peak=$now
  if [ $((SECONDS - asked_at)) -ge 5 ]; then
    chrome >/dev/null || unanswered=$((unanswered + 1))
    asked_at=$SECONDS
  fi
  sleep 0.5
done
growth=$(((peak - baseline) / 1024))
echo "# memory of the app and its web processes: $((baseline / 1024)) MiB before, $((peak / 1024)) MiB at most (+$growth MiB)"
if [ "$growth" -le 64 ]; then pass "memory grew by at most 64 MiB (+$growth MiB)"; else fail "memory grew by at most 64 MiB (+$growth MiB)"; fi
if [ "$unanswered" -eq 0 ]; then pass "the window answered throughout"; else fail "the window answered throughout ($unanswered queries unanswered)"; fi
if answered; then pass "the model answered after the run"; else fail "the model answered after the run"; fi

tool_result=$(requests | python3 -c '
import json, sys
seen = json.load(sys.stdin)
msgs = json.loads(seen[-1]["body"])["messages"] if len(seen) > 3 else []
tool = [m for m in msgs if m.get("role") == "tool" and m.get("tool_call_id") == "call_flood"]
print(json.loads(tool[0]["content"]).get("stdout", "")[-200:] if tool else "")')
if [[ $tool_result == *"a line of the flood in the window"* ]]; then pass "the command's output went back to the model"
else fail "the command's output went back to the model (got: ${tool_result:0:120})"; fi

kept() {
  python3 - "$store" "$command" <<'PY'
import json, sys
store = json.load(open(sys.argv[1]))
msgs = [m for s in store["sessions"] for m in s["messages"]]
block = [m for m in msgs if m.get("command_executed") == sys.argv[2]]
ok = block and block[0].get("command_result") and "a line of the flood in the window" in block[0]["command_result"].get("stdout", "")
sys.exit(0 if ok else 1)
PY
}
if wait_for kept; then pass "the chat store holds the command block with its result"; else fail "the chat store holds the command block with its result"; fi

kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
[ "$failures" -eq 0 ]
