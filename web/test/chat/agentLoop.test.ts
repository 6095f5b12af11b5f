import { describe, expect, it, vi } from "vitest";
import { MAX_STEPS_TEXT, runAgentLoop, type AgentLoopContext } from "../../src/chat/agentLoop";
import { newRunToken, RunCancelled } from "../../src/common/runToken";
import { agentSettings, deferred, queue, SAFE, scripted, shellCall, shellData, turn } from "../support/scripted";
import type { Handlers } from "../support/fakeBridge";
import type { ChatTurnResponse, ToolExecutionResult } from "../../src/common/ipc/types";

const PATH_ERROR = JSON.stringify({
  code: "path_policy",
  message: "Path is outside the workspace: /etc/hosts",
  detail: "/etc/hosts",
  hint: "Approve the path or enable YOLO! in Settings.",
  retryable: false,
});

function context(handlers: Handlers, over: Partial<AgentLoopContext> = {}) {
  const s = scripted({ validate_shell_command: () => true, check_command_safety: () => SAFE, ...handlers });
  const ctx: AgentLoopContext = {
    invoke: s.invoke,
    token: newRunToken(),
    provider: "cloud",
    model: "deepseek-chat",
    ollamaUrl: null,
    systemContext: "system",
    messages: [{ role: "user", content: "hi" }],
    shellCwd: "/home/me",
    enableTools: true,
    agentSettings: agentSettings({ workspaceRoot: "/home/me/work" }),
    chatLocalModel: "llama3.2",
    onStep: vi.fn(),
    requestHitlApproval: vi.fn(async () => "hitl-token"),
    requestPathApproval: vi.fn(async () => "path-token"),
    executeElevated: vi.fn(async () => "root output"),
    ...over,
  };
  return { s, ctx };
}

/** The messages the model saw at its n-th call. */
const seen = (s: ReturnType<typeof scripted>, n: number) => s.args("chat_completion_turn")[n].messages as { role: string; content: string; toolCallId?: string }[];

describe("runAgentLoop", () => {
  it("a reply without tool calls ends the run with its text, or Done. when blank", async () => {
    const { ctx } = context({ chat_completion_turn: queue(turn("  All good.  ")) });
    expect(await runAgentLoop(ctx)).toEqual({ finalText: "All good.", actions: [] });
    const blank = context({ chat_completion_turn: queue(turn(null)) });
    expect((await runAgentLoop(blank.ctx)).finalText).toBe("Done.");
    expect(ctx.onStep).toHaveBeenCalledWith(1, "Thinking…");
  });

  it("sends the tool call and its result back; the model sees them in order", async () => {
    const { s, ctx } = context({
      chat_completion_turn: queue(turn("Looking.", shellCall("ls", "c1")), turn("There are two files.")),
      agent_execute_tool: () => ({ tool: "shell_run", success: true, data: shellData("a\nb", "/home/me"), error: null }),
    });
    const r = await runAgentLoop(ctx);
    expect(r.finalText).toBe("There are two files.");
    expect(r.actions).toHaveLength(1);
    expect(r.actions[0]).toMatchObject({ label: "ls", commandExecuted: "ls", commandResult: { stdout: "a\nb", state: "completed", cwd: "/home/me" } });
    expect(s.args("agent_execute_tool")[0]).toEqual({
      name: "shell_run",
      arguments: '{"command":"ls"}',
      hitlApproved: null,
      approvalToken: null,
      pathApprovalToken: null,
      pathApproved: null,
      cwd: "/home/me",
    });
    const second = seen(s, 1);
    expect(second.map((m) => m.role)).toEqual(["user", "assistant", "tool"]);
    expect(second[1]).toMatchObject({ content: "Looking.", toolCalls: [{ id: "c1", name: "shell_run" }] });
    expect(second[2].toolCallId).toBe("c1");
    expect(JSON.parse(second[2].content)).toMatchObject({ stdout: "a\nb", state: "completed" });
    expect(ctx.onStep).toHaveBeenCalledWith(1, "shell_run…");
  });

  it("each command of a run goes out in the folder the previous one reported", async () => {
    const folders = ["/tmp/scratch", "/tmp/scratch"];
    const { s, ctx } = context({
      chat_completion_turn: queue(turn(null, shellCall("cd /tmp/scratch")), turn(null, shellCall("pwd")), turn("done")),
      agent_execute_tool: queue(
        ...folders.map((cwd) => ({ tool: "shell_run", success: true, data: shellData("", cwd), error: null })),
      ),
    });
    await runAgentLoop(ctx);
    expect(s.args("agent_execute_tool").map((a) => a.cwd)).toEqual(["/home/me", "/tmp/scratch"]);
  });

  it("ten tool-call replies in a row reach the step limit after the tenth reply's tools ran", async () => {
    const { s, ctx } = context({
      chat_completion_turn: queue(turn(null, shellCall("date"))),
      agent_execute_tool: () => ({ tool: "shell_run", success: true, data: shellData("now", "/home/me"), error: null }),
    });
    const r = await runAgentLoop(ctx);
    expect(r.finalText).toBe(MAX_STEPS_TEXT);
    expect(s.args("chat_completion_turn")).toHaveLength(10);
    expect(r.actions).toHaveLength(10);
  });

  it.each([
    ["arguments that are not JSON", { name: "shell_run", arguments: "{command: ls" }, "Invalid tool arguments for shell_run"],
    ["an empty command", { name: "shell_run", arguments: '{"command":"  "}' }, "Empty shell command"],
    ["an English command without the planner", shellCall("check if git is installed"), "Invalid shell command: check if git is installed"],
  ])("%s gives an action the model receives as its error", async (_n, call, label) => {
    const { s, ctx } = context({
      chat_completion_turn: queue(turn(null, call), turn("ok")),
      validate_shell_command: (a) => !String(a.command).includes(" if "),
    });
    const r = await runAgentLoop(ctx);
    expect(r.actions[0].label).toBe(label);
    expect(seen(s, 1)[2].content).toBe(JSON.stringify({ error: label }));
    expect(s.args("agent_execute_tool")).toHaveLength(0);
  });

  it("the planner replaces an invalid command when it is on", async () => {
    const { s, ctx } = context(
      {
        chat_completion_turn: queue(turn(null, shellCall("check if git is installed")), turn("ok")),
        validate_shell_command: (a) => a.command === "command -v git",
        plan_shell_command: () => "command -v git",
        agent_execute_tool: () => ({ tool: "shell_run", success: true, data: shellData("/usr/bin/git", "/home/me"), error: null }),
      },
      { agentSettings: agentSettings({ commandPlannerEnabled: true, commandPlannerModel: "" }) },
    );
    const r = await runAgentLoop(ctx);
    expect(r.actions[0].commandExecuted).toBe("command -v git");
    expect(s.args("plan_shell_command")[0]).toEqual({ intent: "check if git is installed", model: "llama3.2:1b", ollamaUrl: "http://127.0.0.1:11434", ggufPath: null });
  });

  it("the safety check goes out beside the validation; a command the planner rewrote is checked as rewritten", async () => {
    const valid = deferred<boolean>();
    const { s, ctx } = context(
      {
        chat_completion_turn: queue(turn(null, shellCall("ls")), turn(null, shellCall("check if git is installed")), turn("ok")),
        validate_shell_command: queue<boolean>(() => valid.promise, false, true),
        plan_shell_command: () => "command -v git",
        agent_execute_tool: () => ({ tool: "shell_run", success: true, data: shellData("", "/home/me"), error: null }),
      },
      { agentSettings: agentSettings({ commandPlannerEnabled: true, commandPlannerModel: "" }) },
    );
    const run = runAgentLoop(ctx);
    await vi.waitFor(() => expect(s.args("check_command_safety")).toEqual([{ command: "ls" }]));
    expect(s.args("agent_execute_tool")).toHaveLength(0);
    valid.resolve(true);
    const r = await run;
    expect(r.actions.map((a) => a.commandExecuted)).toEqual(["ls", "command -v git"]);
    expect(s.args("check_command_safety").map((a) => a.command)).toEqual(["ls", "check if git is installed", "command -v git"]);
  });

  it("settings still on their way: the first turn goes out meanwhile, the planner gets them, and their failure fails the run", async () => {
    const settings = deferred<ReturnType<typeof agentSettings>>();
    const { s, ctx } = context(
      {
        chat_completion_turn: queue(turn(null, shellCall("check if git is installed")), turn("ok")),
        validate_shell_command: (a) => a.command === "command -v git",
        plan_shell_command: () => "command -v git",
        agent_execute_tool: () => ({ tool: "shell_run", success: true, data: shellData("/usr/bin/git", "/home/me"), error: null }),
      },
      { agentSettings: null },
    );
    const run = runAgentLoop(ctx, settings.promise);
    await vi.waitFor(() => expect(s.args("chat_completion_turn")).toHaveLength(1));
    expect(s.args("validate_shell_command")).toHaveLength(0);
    settings.resolve(agentSettings({ commandPlannerEnabled: true, commandPlannerModel: "" }));
    expect((await run).actions[0].commandExecuted).toBe("command -v git");

    const failing = context({ chat_completion_turn: queue(turn(null, shellCall("ls")), turn("ok")) }, { agentSettings: null });
    await expect(runAgentLoop(failing.ctx, Promise.reject(new Error("settings unreadable")))).rejects.toThrow("settings unreadable");
    expect(failing.s.args("agent_execute_tool")).toHaveLength(0);
  });

  it("a flagged command asks for review: no token blocks it, a token runs it, an administrative one is elevated", async () => {
    const flagged = { ...SAFE, requires_hitl_approval: true, danger_reason: "Destructive file deletion." };
    const denied = context(
      { chat_completion_turn: queue(turn(null, shellCall("rm -rf ./scratch")), turn("ok")), check_command_safety: () => flagged },
      { requestHitlApproval: vi.fn(async () => null) },
    );
    const r1 = await runAgentLoop(denied.ctx);
    expect(r1.actions[0]).toEqual({ tool: "shell_run", label: "Command blocked by user", commandExecuted: "rm -rf ./scratch" });
    expect(denied.ctx.requestHitlApproval).toHaveBeenCalledWith("rm -rf ./scratch", "Destructive file deletion.");
    expect(seen(denied.s, 1)[2].content).toBe('{"error":"Command blocked by user"}');

    const approved = context({
      chat_completion_turn: queue(turn(null, shellCall("rm -rf ./scratch")), turn("ok")),
      check_command_safety: () => ({ ...flagged, danger_reason: "" }),
      agent_execute_tool: () => ({ tool: "shell_run", success: true, data: shellData("", "/home/me"), error: null }),
    });
    await runAgentLoop(approved.ctx);
    expect(approved.ctx.requestHitlApproval).toHaveBeenCalledWith("rm -rf ./scratch", "Safety review requested.");
    expect(approved.s.args("agent_execute_tool")[0].approvalToken).toBe("hitl-token");

    const admin = context({
      chat_completion_turn: queue(turn(null, shellCall("sudo apt update")), turn("ok")),
      check_command_safety: () => ({ ...flagged, requires_admin: true }),
    });
    const r3 = await runAgentLoop(admin.ctx);
    expect(admin.ctx.executeElevated).toHaveBeenCalledWith("sudo apt update", "hitl-token");
    expect(r3.actions[0]).toMatchObject({
      commandResult: { success: true, stdout: "root output", stderr: "", state: "completed", message: "Elevated command completed." },
      toolData: { stdout: "root output", success: true },
    });
    expect(r3.actions[0].commandResult?.status_code).toBeUndefined();
  });

  it("a file tool outside the workspace asks once; Allow once retries with the token, Deny keeps the error", async () => {
    const read = { name: "fs_read", arguments: '{"path":"/etc/hosts"}' };
    const allowed = context({
      chat_completion_turn: queue(turn(null, read), turn("Read it.")),
      agent_execute_tool: (a) => {
        if (!a.pathApprovalToken) throw new Error(PATH_ERROR);
        return { tool: "fs_read", success: true, data: { content: "127.0.0.1 localhost", path: "/etc/hosts" }, error: null };
      },
    });
    const r = await runAgentLoop(allowed.ctx);
    expect(allowed.ctx.requestPathApproval).toHaveBeenCalledTimes(1);
    expect(allowed.ctx.requestPathApproval).toHaveBeenCalledWith("/etc/hosts", "Path is outside the workspace: /etc/hosts", "read");
    expect(allowed.s.args("agent_execute_tool").map((a) => a.pathApprovalToken)).toEqual([null, "path-token"]);
    expect(r.actions[0]).toMatchObject({ label: "fs_read completed", toolData: { content: "127.0.0.1 localhost" } });
    expect(JSON.parse(seen(allowed.s, 1)[2].content)).toEqual({ content: "127.0.0.1 localhost", path: "/etc/hosts" });

    const denied = context(
      { chat_completion_turn: queue(turn(null, { name: "fs_write", arguments: '{"path":"/etc/x","content":"y"}' }), turn("No.")), agent_execute_tool: () => { throw new Error(PATH_ERROR.replace('"detail":"/etc/hosts"', '"detail":"/etc/x"')); } },
      { requestPathApproval: vi.fn(async () => null) },
    );
    const r2 = await runAgentLoop(denied.ctx);
    expect(denied.ctx.requestPathApproval).toHaveBeenCalledWith("/etc/x", expect.any(String), "write");
    expect(r2.actions[0].label).toBe("Path is outside the workspace: /etc/hosts");
    expect(r2.actions[0].errorPayload).toMatchObject({ code: "path_policy", hint: "Approve the path or enable YOLO! in Settings." });
    expect(denied.s.args("agent_execute_tool")).toHaveLength(1);
  });

  it("the review shows the path the back end resolved, not the model's text, and the token is for it", async () => {
    const refusal = (path: string) =>
      JSON.stringify({ code: "path_policy", message: "Path is outside workspace.", detail: path, hint: "Approve access once or enable YOLO! in Settings.", retryable: false });
    const cases = [
      { args: '{"path":"../../etc/./hosts"}', detail: "/etc/hosts", shown: "/etc/hosts", name: "fs_read", scope: "read" },
      { args: '{"path":"~/link-to-etc/passwd","content":"x"}', detail: "/etc/passwd", shown: "/etc/passwd", name: "fs_write", scope: "write" },
      { args: '{"query":"key","path":"/srv/../root"}', detail: "/root", shown: "/root", name: "fs_search", scope: "read" },
      // No detail (a plain-text refusal): the text as written is all there is.
      { args: '{"path":"/opt/x"}', detail: null, shown: "/opt/x", name: "fs_list", scope: "read" },
    ];
    for (const c of cases) {
      const { ctx } = context({
        chat_completion_turn: queue(turn(null, { name: c.name, arguments: c.args }), turn("ok")),
        agent_execute_tool: (a) => {
          if (!a.pathApprovalToken) throw new Error(c.detail ? refusal(c.detail) : "Path is outside workspace.");
          return { tool: c.name, success: true, data: {}, error: null };
        },
      });
      await runAgentLoop(ctx);
      expect(ctx.requestPathApproval, c.args).toHaveBeenCalledWith(c.shown, expect.any(String), c.scope);
    }
  });

  it("other tool failures become the action's text without a review", async () => {
    const { ctx } = context({
      chat_completion_turn: queue(turn(null, { name: "fs_read", arguments: "{}" }), turn("ok")),
      agent_execute_tool: () => {
        throw new Error("fs_read requires path");
      },
    });
    const r = await runAgentLoop(ctx);
    expect(r.actions[0]).toEqual({ tool: "fs_read", label: "Execution failed: fs_read requires path" });
    expect(ctx.requestPathApproval).not.toHaveBeenCalled();
  });

  it("a stopped run makes no further call, runs no tool and drops the late reply", async () => {
    const held = deferred<ChatTurnResponse>();
    const { s, ctx } = context({ chat_completion_turn: () => held.promise, agent_execute_tool: vi.fn() });
    const running = runAgentLoop(ctx);
    await vi.waitFor(() => expect(s.args("chat_completion_turn")).toHaveLength(1), { timeout: 30000 });
    ctx.token.cancelled = true;
    held.resolve(turn(null, shellCall("ls")));
    await expect(running).rejects.toBeInstanceOf(RunCancelled);
    expect(s.calls.map(([c]) => c)).toEqual(["chat_completion_turn"]);
  });

  it("a run stopped while a tool runs asks the model nothing more", async () => {
    const held = deferred<ToolExecutionResult>();
    const { s, ctx } = context({ chat_completion_turn: queue(turn(null, shellCall("sleep 30"))), agent_execute_tool: () => held.promise });
    const running = runAgentLoop(ctx);
    await vi.waitFor(() => expect(s.args("agent_execute_tool")).toHaveLength(1), { timeout: 30000 });
    ctx.token.cancelled = true;
    held.reject(new Error("interrupted"));
    await expect(running).rejects.toBeInstanceOf(RunCancelled);
    expect(s.args("chat_completion_turn")).toHaveLength(1);
  });
});
