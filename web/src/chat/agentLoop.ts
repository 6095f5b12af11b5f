// The cloud agent loop: the conversation goes to the model, the model's tool calls are run
// one after another (behind the safety check, the command review and the path review) and
// their results go back to it, for at most ten model calls. A plain async function over an
// injected command caller; every await is followed by a check of the run's token.
import type { CommandResult } from "../common/messages";
import type { Invoke } from "../common/ipc/commands";
import type { AgentErrorPayload, AgentSettingsDto, AgentToolCall, ChatMessage, PathScope, ShellRunResult, ToolExecutionResult } from "../common/ipc/types";
import { errorMessageText, parseErrorPayload } from "../common/ipc/errors";
import { commandResultOf } from "../exec/commandExecution";
import { planCommand } from "../exec/planner";
import { DEFAULT_OLLAMA_URL } from "../prefs/llmPrefs";
import type { CaptureRun } from "../terminal/capture";
import { capOutput } from "../terminal/output";
import { ensureRunning, step, type RunToken } from "../common/runToken";

export const MAX_AGENT_STEPS = 10;
export const MAX_STEPS_TEXT = "Reached the maximum number of agent steps. Review the actions above.";

/** One handled tool call: what the chat shows and what goes back to the model. */
export interface AgentAction {
  tool: string;
  label: string;
  commandExecuted?: string;
  commandResult?: CommandResult;
  errorPayload?: AgentErrorPayload;
  toolData?: unknown;
}

export interface AgentLoopContext {
  invoke: Invoke;
  token: RunToken;
  provider: string;
  model: string;
  ollamaUrl: string | null;
  systemContext: string;
  messages: ChatMessage[];
  /** The shell's working folder when the run starts; later commands of the run use the
   *  folder the previous command reported. */
  shellCwd: string | null;
  enableTools: boolean;
  agentSettings: AgentSettingsDto | null;
  chatLocalModel: string | null;
  onStep: (step: number, text: string) => void;
  /** Each action as soon as it is handled. */
  onAction?: (action: AgentAction) => void;
  requestHitlApproval: (command: string, reason: string) => Promise<string | null>;
  requestPathApproval: (path: string, reason: string, scope: PathScope) => Promise<string | null>;
  executeElevated: (command: string, token: string) => Promise<string>;
  /** Keeps a shell run's raw terminal output for its command block. */
  capture?: CaptureRun;
}

export interface AgentLoopResult {
  finalText: string;
  actions: AgentAction[];
}

/** The command result held in a shell tool's `data`, when it is a shell run record. */
function shellResultOf(data: unknown): CommandResult | undefined {
  if (!data || typeof data !== "object" || typeof (data as { state?: unknown }).state !== "string") return undefined;
  return commandResultOf(data as ShellRunResult);
}

function failure(tool: string, e: unknown, commandExecuted?: string): AgentAction {
  const action: AgentAction = { tool, label: errorMessageText(e) };
  if (commandExecuted !== undefined) action.commandExecuted = commandExecuted;
  const payload = parseErrorPayload(e);
  if (payload) action.errorPayload = payload;
  return action;
}

function asText(v: unknown): string {
  if (typeof v === "string") return v;
  return v === undefined || v === null ? "" : String(v);
}

function toolCall(ctx: AgentLoopContext, name: string, args: string, cwd: string | null, approvalToken: string | null, pathApprovalToken: string | null) {
  return step(
    ctx.token,
    ctx.invoke("agent_execute_tool", {
      name,
      arguments: args,
      hitlApproved: null,
      approvalToken,
      pathApprovalToken,
      pathApproved: null,
      cwd,
    }),
  );
}

async function shellRun(call: AgentToolCall, args: Record<string, unknown>, ctx: AgentLoopContext, cwd: string | null): Promise<AgentAction> {
  const tool = call.name;
  let command = asText(args.command).trim();
  if (!command) return { tool, label: "Empty shell command" };
  const validate = (c: string) => step(ctx.token, ctx.invoke("validate_shell_command", { command: c }));
  // Both checks read the command only: the safety check is asked beside the validation and
  // its answer used once the command is valid (a command the planner rewrote is checked anew).
  let checked = ctx.invoke("check_command_safety", { command });
  checked.catch(() => undefined);
  let valid = await validate(command);
  if (!valid && ctx.agentSettings) {
    const planned = await step(
      ctx.token,
      planCommand(ctx.invoke, command, ctx.agentSettings, ctx.ollamaUrl || DEFAULT_OLLAMA_URL, ctx.chatLocalModel),
    );
    if (planned) {
      command = planned;
      valid = await validate(command);
      if (valid) checked = ctx.invoke("check_command_safety", { command });
    }
  }
  if (!valid) {
    const label = ctx.agentSettings?.commandPlannerEnabled
      ? `Invalid shell command (planner could not fix): ${command}`
      : `Invalid shell command: ${command}`;
    return { tool, label };
  }
  const safety = await step(ctx.token, checked);
  let approval: string | null = null;
  if (safety.requires_hitl_approval) {
    approval = await step(ctx.token, ctx.requestHitlApproval(command, safety.danger_reason || "Safety review requested."));
    if (!approval) return { tool, label: "Command blocked by user", commandExecuted: command };
    if (safety.requires_admin) {
      try {
        const out = await step(ctx.token, ctx.executeElevated(command, approval));
        return {
          tool,
          label: command,
          commandExecuted: command,
          commandResult: { success: true, stdout: capOutput(out), stderr: "", state: "completed", message: "Elevated command completed." },
          toolData: { stdout: out, success: true },
        };
      } catch (e) {
        ensureRunning(ctx.token);
        return failure(tool, e, command);
      }
    }
  }
  try {
    const run = () => toolCall(ctx, "shell_run", JSON.stringify({ command }), cwd, approval, null);
    const { value: r, terminal } = ctx.capture ? await step(ctx.token, ctx.capture(command, run)) : { value: await run(), terminal: "" };
    const action: AgentAction = { tool, label: command, commandExecuted: command, toolData: r.data };
    const result = shellResultOf(r.data);
    if (result) {
      if (terminal) result.terminalText = terminal;
      action.commandResult = result;
    }
    return action;
  } catch (e) {
    ensureRunning(ctx.token);
    return failure(tool, e, command);
  }
}

function isPathRefusal(e: unknown): boolean {
  if (parseErrorPayload(e)?.code === "path_policy") return true;
  return e instanceof Error && e.message.includes("outside workspace");
}

async function fileTool(call: AgentToolCall, args: Record<string, unknown>, parsed: unknown, ctx: AgentLoopContext, cwd: string | null): Promise<AgentAction> {
  const tool = call.name;
  const scope: PathScope = call.name === "fs_write" ? "write" : "read";
  const text = JSON.stringify(parsed);
  try {
    let r: ToolExecutionResult;
    try {
      r = await toolCall(ctx, call.name, text, cwd, null, null);
    } catch (first) {
      ensureRunning(ctx.token);
      if (!isPathRefusal(first)) throw first;
      // The refusal's detail is the path as the back end resolved it (the one that would be
      // read or written): that is what the user reviews and what the token is issued for.
      const refusal = parseErrorPayload(first);
      const asWritten = typeof args.path === "string" ? args.path : typeof args.query === "string" ? args.query : "";
      const target = refusal?.code === "path_policy" && refusal.detail ? refusal.detail : asWritten;
      const reason = refusal?.message ?? "Path is outside workspace.";
      const pathToken = await step(ctx.token, ctx.requestPathApproval(target, reason, scope));
      if (!pathToken) throw first;
      r = await toolCall(ctx, call.name, text, cwd, null, pathToken);
    }
    return { tool, label: `${call.name} completed`, toolData: r.data };
  } catch (e) {
    ensureRunning(ctx.token);
    return failure(tool, e);
  }
}

/** Handles one tool call of the model; `cwd` is the shell folder this call runs in. */
export async function handleToolCall(call: AgentToolCall, ctx: AgentLoopContext, index: number, cwd: string | null): Promise<AgentAction> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(call.arguments.trim() === "" ? "{}" : call.arguments);
  } catch {
    return { tool: call.name, label: `Invalid tool arguments for ${call.name}` };
  }
  ctx.onStep(index + 1, `${call.name}…`);
  const args = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  return call.name === "shell_run" ? shellRun(call, args, ctx, cwd) : fileTool(call, args, parsed, ctx, cwd);
}

/** Runs the loop. `settings`, when given, are the agent settings still on their way: the
 *  first model turn is asked meanwhile, and they take the place of ctx.agentSettings before
 *  its answer is used; should they fail, the run fails with their error. */
export async function runAgentLoop(base: AgentLoopContext, settings?: Promise<AgentSettingsDto | null>): Promise<AgentLoopResult> {
  let ctx = base;
  const working: ChatMessage[] = [...ctx.messages];
  const actions: AgentAction[] = [];
  let cwd = ctx.shellCwd;
  for (let n = 1; n <= MAX_AGENT_STEPS; n++) {
    ensureRunning(ctx.token);
    ctx.onStep(n, "Thinking…");
    const turn = ctx.invoke("chat_completion_turn", {
      provider: ctx.provider,
      model: ctx.model,
      messages: working,
      ollamaUrl: ctx.ollamaUrl,
      systemContext: ctx.systemContext,
      enableTools: ctx.enableTools,
    });
    if (settings) {
      turn.catch(() => undefined);
      ctx = { ...ctx, agentSettings: await step(ctx.token, settings) };
      settings = undefined;
    }
    const reply = await step(ctx.token, turn);
    const calls = reply.toolCalls ?? [];
    if (calls.length === 0) return { finalText: (reply.content ?? "").trim() || "Done.", actions };
    working.push({ role: "assistant", content: reply.content ?? "", toolCalls: calls });
    for (const call of calls) {
      ensureRunning(ctx.token);
      const action = await handleToolCall(call, ctx, actions.length, cwd);
      ensureRunning(ctx.token);
      actions.push(action);
      if (action.commandResult?.cwd) cwd = action.commandResult.cwd;
      ctx.onAction?.(action);
      const toolData = action.toolData !== undefined ? action.toolData : { error: action.label };
      working.push({ role: "tool", toolCallId: call.id, content: JSON.stringify(toolData) });
    }
  }
  return { finalText: MAX_STEPS_TEXT, actions };
}
