import { describe, expect, it, vi } from "vitest";
import {
  BLOCKED_IN_REVIEW,
  executeCommandSafely,
  FS_WRITE_HINT,
  runShellCommandsInChat,
  type ReplyCommandsDeps,
} from "../../src/exec/commandExecution";
import { planCommand, plannerModel } from "../../src/exec/planner";
import { errorMessageText } from "../../src/common/ipc/errors";
import { agentSettings, execDeps, queue, SAFE, scripted, shellData } from "../support/scripted";
import type { Handlers } from "../support/fakeBridge";

function deps(handlers: Handlers, over: Partial<ReplyCommandsDeps> = {}) {
  const s = scripted({ check_command_safety: () => SAFE, issue_hitl_approval_token: (a) => `token-${a.scope}`, ...handlers });
  const { d, cwd } = execDeps(s.invoke, "/home/me");
  return { s, d: { ...d, ...over }, cwd };
}

const flagged = (over = {}) => ({ ...SAFE, requires_hitl_approval: true, danger_reason: "Destructive file deletion.", ...over });

describe("executeCommandSafely", () => {
  it("a safe command runs in the shell in the known folder with the default time-outs", async () => {
    const { s, d, cwd } = deps({ shell_session_run: () => shellData("hi", "/tmp") });
    const r = await executeCommandSafely(d, "echo hi");
    expect(s.args("shell_session_run")[0]).toEqual({ command: "echo hi", cwd: "/home/me", timeoutMs: 120000, stallMs: 45000, hitlApproved: null, approvalToken: null });
    expect(r).toEqual({ success: true, stdout: "hi", stderr: "", status_code: 0, cwd: "/tmp", state: "completed", message: "Command completed successfully.", duration_ms: 12 });
    expect(cwd()).toBe("/tmp");
    expect(d.clearShellOutput).toHaveBeenCalled();
    expect(d.askSudo).not.toHaveBeenCalled();
  });

  it("keeps the tail of a long output, not every byte of it", async () => {
    const long = Array.from({ length: 3000 }, (_, i) => String(i + 1)).join("\n");
    const { d } = deps({ shell_session_run: () => shellData(long, "/tmp") });
    const r = await executeCommandSafely(d, "seq 1 3000");
    expect(r.stdout.split("\n")[0]).toBe("… 1,000 earlier lines not shown");
    expect(r.stdout.split("\n")[1]).toBe("1001");
    expect(r.stdout.endsWith("\n3000")).toBe(true);
  });

  it("Deny fails before anything reaches the shell", async () => {
    const { s, d } = deps({ check_command_safety: () => flagged(), shell_session_run: vi.fn() }, { askSudo: vi.fn(async () => false) });
    const e = await executeCommandSafely(d, "rm -rf ./x").catch((x) => x);
    expect(errorMessageText(e)).toBe(`Execution failed: ${BLOCKED_IN_REVIEW}`);
    expect(s.args("shell_session_run")).toHaveLength(0);
    expect(s.args("issue_hitl_approval_token")).toHaveLength(0);
  });

  it("an approved destructive command runs with a shell_run token", async () => {
    const { s, d } = deps({ check_command_safety: () => flagged({ danger_reason: null }), shell_session_run: () => shellData("", "/home/me") });
    await executeCommandSafely(d, "rm -rf ./x");
    expect(d.askSudo).toHaveBeenCalledWith("rm -rf ./x", "Safety review requested.", null);
    expect(s.args("issue_hitl_approval_token")[0]).toEqual({ command: "rm -rf ./x", scope: "shell_run" });
    expect(s.args("shell_session_run")[0].approvalToken).toBe("token-shell_run");
  });

  it("an approved administrative command is elevated with an elevated token; no exit code, no duration", async () => {
    const { s, d } = deps({ check_command_safety: () => flagged({ requires_admin: true }), execute_elevated_command: () => "done\n" });
    const r = await executeCommandSafely(d, "sudo apt update");
    expect(s.args("execute_elevated_command")[0]).toEqual({ command: "sudo apt update", approvalToken: "token-elevated" });
    expect(r).toEqual({ success: true, stdout: "done\n", stderr: "", cwd: "/home/me", state: "completed", message: "Elevated command completed." });
  });

  it("a command that also writes a file shows the file-tool hint", async () => {
    const { d } = deps({ check_command_safety: () => flagged({ suggest_agent_fs: true }), shell_session_run: () => shellData("", "/") });
    await executeCommandSafely(d, "echo x > /etc/motd");
    expect(d.askSudo).toHaveBeenCalledWith("echo x > /etc/motd", "Destructive file deletion.", FS_WRITE_HINT);
  });
});

describe("runShellCommandsInChat", () => {
  it("reports each command; a failure does not stop the rest; each runs in the folder the one before reported", async () => {
    const { s, d } = deps({
      shell_session_run: queue(shellData("", "/tmp/scratch"), new Error('{"code":"shell_execution","message":"Shell session failed to start.","retryable":true}'), shellData("x", "/tmp/scratch", { state: "failed", success: false, status_code: 2, message: "" })),
    });
    const out = await runShellCommandsInChat(d, ["cd /tmp/scratch", "pwd", "ls nope"], [{ role: "user", text: "go" }], [], null);
    expect(s.args("shell_session_run").map((a) => a.cwd)).toEqual(["/home/me", "/tmp/scratch", "/tmp/scratch"]);
    expect(out.map((m) => m.text)).toEqual(["go", "Command completed successfully.", "Shell session failed to start.", "Command failed."]);
    expect(out[2]).toMatchObject({ commandExecuted: "pwd", errorPayload: { code: "shell_execution" } });
    expect(out[3].commandResult?.status_code).toBe(2);
    expect(d.setThinkingText).toHaveBeenCalledWith("Running: ls nope");
  });

  it("English intents are skipped with the planner off, converted with it on; invalid commands are skipped", async () => {
    const off = deps({ shell_session_run: vi.fn() });
    const out = await runShellCommandsInChat(off.d, ["please do it"], [], ["check if git is installed"], agentSettings());
    expect(out.map((m) => m.text)).toEqual([
      'Skipped invalid shell command (use a real CLI command, not English): "check if git is installed"',
      'Skipped invalid shell command: "please do it"',
    ]);
    expect(off.s.args("plan_shell_command")).toHaveLength(0);

    const on = deps({ plan_shell_command: () => "command -v git", shell_session_run: () => shellData("/usr/bin/git", "/") });
    const out2 = await runShellCommandsInChat(on.d, [], [], ["check if git is installed"], agentSettings({ commandPlannerEnabled: true, commandPlannerUseChatLocalModel: true }));
    expect(out2.map((m) => m.text)).toEqual(["Command planner converted intent to: `command -v git`", "Command completed successfully."]);
    expect(on.s.args("plan_shell_command")[0]).toMatchObject({ model: "llama3.2", ollamaUrl: "http://127.0.0.1:11434" });
  });
});

describe("planner", () => {
  const base = agentSettings();
  it.each([
    ["the chat's local model when asked and set", { commandPlannerUseChatLocalModel: true, commandPlannerModel: "qwen" }, " mistral ", "mistral"],
    ["the planner model when the chat model is blank", { commandPlannerUseChatLocalModel: true, commandPlannerModel: " qwen " }, "  ", "qwen"],
    ["the planner model when not asked", { commandPlannerModel: "qwen" }, "mistral", "qwen"],
    ["the default for an empty planner model", { commandPlannerModel: "" }, "mistral", "llama3.2:1b"],
    ["the default with nothing set", {}, null, "llama3.2:1b"],
  ])("plannerModel: %s", (_n, settings, chat, model) => {
    expect(plannerModel({ ...base, ...settings }, chat)).toBe(model);
  });

  it("asks nothing when off, sends the GGUF path only when set, and answers null on failure", async () => {
    const s = scripted({ plan_shell_command: queue("uname -a", new Error("no model")) });
    expect(await planCommand(s.invoke, "what system", { ...base, commandPlannerEnabled: false }, null, null)).toBeNull();
    expect(s.calls).toHaveLength(0);
    const on = { ...base, commandPlannerEnabled: true, commandPlannerGgufPath: "/m/p.gguf" };
    expect(await planCommand(s.invoke, "what system", on, null, null)).toBe("uname -a");
    expect(s.args("plan_shell_command")[0]).toEqual({ intent: "what system", model: "llama3.2:1b", ollamaUrl: null, ggufPath: "/m/p.gguf" });
    expect(await planCommand(s.invoke, "what system", on, null, null)).toBeNull();
  });
});
