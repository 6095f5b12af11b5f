import { describe, expect, it, vi } from "vitest";
import type { ChatViewMessage } from "../../src/common/messages";
import { newRunToken, RunCancelled } from "../../src/common/runToken";
import { historyFor, runDirectCommand, runSubmit, shownUserText, SORRY, type SubmitDeps } from "../../src/chat/submit";
import { agentSettings, deferred, execDeps, queue, SAFE, scripted, shellData } from "../support/scripted";
import type { Handlers } from "../support/fakeBridge";
import type { ChatTurnResponse } from "../../src/common/ipc/types";

const GREETING: ChatViewMessage = { role: "assistant", text: "Hey — I'm Tavrin" };
const SETTINGS = agentSettings();

function deps(provider: "cloud" | "local", handlers: Handlers, over: Partial<SubmitDeps> = {}) {
  const s = scripted({
    check_command_safety: () => SAFE,
    get_agent_context_bundle: () => "",
    get_agent_settings: () => SETTINGS,
    shell_session_run: () => shellData("out", "/tmp"),
    ...handlers,
  });
  const shown: ChatViewMessage[][] = [];
  const { d: exec, cwd } = execDeps(s.invoke, null);
  const d: SubmitDeps = {
    ...exec,
    token: newRunToken(),
    provider,
    cloudModel: "deepseek-chat",
    localModel: "llama3.2",
    context: { activeApp: "Code", activeTitle: "main.ts", clipboardSnippet: "Empty" },
    requestHitlApproval: vi.fn(async () => null),
    requestPathApproval: vi.fn(async () => null),
    formatAttachments: vi.fn(async () => "--- notes.md ---\nhello"),
    show: (m) => shown.push(m),
    ...over,
  };
  return { s, d, shown, cwd };
}

const texts = (m: ChatViewMessage[]) => m.map((x) => x.text);

describe("submit", () => {
  it.each(["cloud", "local"] as const)("ls -la runs directly without a model request (%s)", async (provider) => {
    const { s, d, cwd } = deps(provider, {});
    const out = await runSubmit(d, "  ls -la ", [], [GREETING]);
    expect(s.calls.map(([c]) => c)).toEqual(["check_command_safety", "shell_session_run"]);
    expect(out).toEqual([
      GREETING,
      { role: "user", text: "ls -la" },
      { role: "assistant", text: "Command completed successfully.", commandExecuted: "ls -la", commandResult: expect.objectContaining({ stdout: "out" }) },
    ]);
    expect(cwd()).toBe("/tmp");
    expect(d.setThinkingText).toHaveBeenCalledWith("Running: ls -la");
  });

  it("a question goes to the cloud agent loop with the history, without the greeting", async () => {
    const { s, d } = deps("cloud", { chat_completion_turn: () => ({ content: "Hi there.", toolCalls: [] }) });
    const before: ChatViewMessage[] = [GREETING, { role: "user", text: "earlier" }, { role: "assistant", text: "answer", commandExecuted: "x" }];
    const out = await runSubmit(d, "how are you doing today?", [], before);
    expect(texts(out).slice(-2)).toEqual(["how are you doing today?", "Hi there."]);
    const call = s.args("chat_completion_turn")[0];
    expect(call.messages).toEqual([
      { role: "user", content: "earlier" },
      { role: "assistant", content: "answer" },
      { role: "user", content: "how are you doing today?" },
    ]);
    expect(call).toMatchObject({ provider: "cloud", model: "deepseek-chat", enableTools: true, ollamaUrl: "http://127.0.0.1:11434" });
    expect(String(call.systemContext)).toContain("Active application: Code");
    expect(String(call.systemContext)).not.toContain("Terminal execution");
    expect(d.setThinkingText).toHaveBeenCalledWith("Calling deepseek-chat…");
  });

  it("attachments are inlined into the prompt and named in the shown text", async () => {
    const { s, d } = deps("cloud", { chat_completion_turn: () => ({ content: "Read.", toolCalls: [] }) });
    const a = { id: "1", name: "notes.md", path: "/stage/notes.md", mime: "text/markdown", kind: "text", sizeBytes: 5 };
    const out = await runSubmit(d, "", [a], [GREETING]);
    expect(out[1]).toEqual({ role: "user", text: "📎 notes.md", attachments: [a] });
    expect((s.args("chat_completion_turn")[0].messages as { content: string }[]).at(-1)?.content).toBe("--- notes.md ---\nhello");
    expect(shownUserText("see", [a, { ...a, name: "b.png" }])).toBe("see\n\n📎 notes.md, b.png");
  });

  it("a local reply with a tag runs its command; a reply that is only a fence is shown as it came", async () => {
    const fence = "```bash\nls -la\n```";
    const tagged = deps("local", { chat_completion: queue({ content: "Checking.\n<tavrin-run>command -v ls</tavrin-run>" }) });
    const out = await runSubmit(tagged.d, "is ls there on this box?", [], [GREETING]);
    expect(texts(out).slice(1)).toEqual(["is ls there on this box?", "Checking.", "Command completed successfully."]);
    expect(out[3].commandExecuted).toBe("command -v ls");
    const call = tagged.s.args("chat_completion")[0];
    expect(call).toMatchObject({ provider: "local", model: "llama3.2" });
    expect(String(call.systemContext)).toContain("## Terminal execution (important)");

    const fenced = deps("local", { chat_completion: () => ({ content: fence }) });
    const out2 = await runSubmit(fenced.d, "show me how to list files here", [], [GREETING]);
    expect(out2.at(-1)?.text).toBe(fence);
    expect(fenced.s.args("shell_session_run")).toHaveLength(0);
  });

  it("a reply of only tags says it runs them", async () => {
    const { d } = deps("local", { chat_completion: () => ({ content: "<tavrin-run>uptime</tavrin-run>" }) });
    const out = await runSubmit(d, "how long has this machine been up?", [], []);
    expect(texts(out)).toEqual(["how long has this machine been up?", "Running command(s) in your shell session…", "Command completed successfully."]);
  });

  it("a model failure ends in one sorry message with its payload", async () => {
    const payload = { code: "llm", message: "Cloud API error (500): boom", retryable: true };
    const { d } = deps("cloud", { chat_completion_turn: () => { throw new Error(JSON.stringify(payload)); } });
    const out = await runSubmit(d, "what is new in the world?", [], [GREETING]);
    expect(out.at(-1)).toEqual({ role: "assistant", text: SORRY + "Cloud API error (500): boom", errorPayload: payload });
    const plain = deps("cloud", { chat_completion_turn: () => { throw new Error("offline"); } });
    expect((await runSubmit(plain.d, "what is new in the world?", [], [])).at(-1)?.text).toBe(SORRY + "offline");
  });

  it("a model failure after a tool ran keeps the action's report before the sorry message", async () => {
    let turn = 0;
    const { d } = deps("cloud", {
      chat_completion_turn: () => {
        turn++;
        if (turn === 1) return { content: null, toolCalls: [{ id: "c1", name: "shell_run", arguments: '{"command":"touch made.txt"}' }] };
        throw new Error("Cloud API error (500): boom");
      },
      validate_shell_command: () => true,
      agent_execute_tool: () => ({ tool: "shell_run", success: true, data: shellData("out", "/tmp"), error: null }),
    });
    const out = await runSubmit(d, "make a file and tell me about it", [], [GREETING]);
    expect(texts(out)).toEqual([GREETING.text, "make a file and tell me about it", "touch made.txt", SORRY + "Cloud API error (500): boom"]);
    expect(out[2]).toMatchObject({ commandExecuted: "touch made.txt", commandResult: expect.objectContaining({ stdout: "out" }) });
  });

  it("a local reply's fence that does not run stays in the shown text", async () => {
    const reply = "Here is how:\n```bash\nls -la\n```\nRun it when you like.";
    const { s, d } = deps("local", { chat_completion: () => ({ content: reply }) });
    const out = await runSubmit(d, "how do I see hidden files here?", [], [GREETING]);
    expect(out.at(-1)?.text).toBe(reply);
    expect(s.args("shell_session_run")).toHaveLength(0);
  });

  it("a stopped submit drops the late reply", async () => {
    const held = deferred<ChatTurnResponse>();
    const { s, d } = deps("cloud", { chat_completion_turn: () => held.promise });
    const run = runSubmit(d, "tell me something long", [], [GREETING]);
    await vi.waitFor(() => expect(s.args("chat_completion_turn")).toHaveLength(1), { timeout: 30000 });
    d.token.cancelled = true;
    held.resolve({ content: "late", toolCalls: [] });
    await expect(run).rejects.toBeInstanceOf(RunCancelled);
  });

  it("Run as shell command sends the text as typed", async () => {
    const { s, d } = deps("local", {});
    const out = await runDirectCommand(d, "echo 'a  b' ", [GREETING]);
    expect(s.args("shell_session_run")[0].command).toBe("echo 'a  b' ");
    expect(out[1].text).toBe("Run CLI: `echo 'a  b' `");
    expect(d.setThinkingText).toHaveBeenCalledWith("Executing: echo 'a  b' ");
  });

  it("the history leaves out a first assistant message only", () => {
    expect(historyFor([{ role: "user", text: "a" }, { role: "assistant", text: "b" }])).toHaveLength(2);
    expect(historyFor([GREETING, { role: "assistant", text: "second" }])).toEqual([{ role: "assistant", content: "second" }]);
  });
});
