// Running shell commands on the user's behalf: the safety check first, the command review
// (Sudo Gate) when it asks for one, a signed approval token on Approve, then the shell
// session or, for administrative commands, elevated execution; and the runs of the
// commands taken from a local model's reply, each reported as a chat message. Plain async
// functions over an injected command caller and the page's hooks into its state.
import type { ChatViewMessage, CommandResult } from "../common/messages";
import { isValidShellCommand } from "./extraction";
import { step, type RunToken } from "../common/runToken";
import { errorMessageText, logStructuredError, parseErrorPayload } from "../common/ipc/errors";
import type { Invoke } from "../common/ipc/commands";
import type { AgentSettingsDto, ShellRunResult } from "../common/ipc/types";
import type { CaptureRun } from "../terminal/capture";
import { capOutput } from "../terminal/output";
import { runShellSession } from "../terminal/shellSession";
import { issueCommandToken, planCommand } from "./planner";

export const BLOCKED_IN_REVIEW = "Command blocked by user in Sudo Gate review.";
export const FS_WRITE_HINT =
  "This looks like a file write. Prefer the agent fs_write tool (with Path Gate) instead of shell redirects.";
export const DEFAULT_REVIEW_REASON = "Safety review requested.";

/** What running a command needs of the page. */
export interface ExecDeps {
  invoke: Invoke;
  /** The shell's working folder as last reported; read anew for every command. */
  cwd: () => string | null;
  setCwd: (cwd: string) => void;
  clearShellOutput: () => void;
  /** Opens the Sudo Gate and answers the user's decision. */
  askSudo: (command: string, reason: string, hint: string | null) => Promise<boolean>;
  /** The run this command belongs to; a stopped run drops what arrives late. */
  token?: RunToken;
  /** Keeps the run's raw terminal output for its command block. */
  capture?: CaptureRun;
}

const RESULT_KEYS = ["success", "stdout", "stderr", "status_code", "cwd", "state", "message", "duration_ms"] as const;

/** The fields of a shell run that the chat keeps, its output cut to the kept tail. */
export function commandResultOf(r: ShellRunResult): CommandResult {
  const out: Record<string, unknown> = {};
  for (const k of RESULT_KEYS) if (r[k] !== undefined) out[k] = r[k];
  const result = out as unknown as CommandResult;
  if (typeof result.stdout === "string") result.stdout = capOutput(result.stdout);
  if (typeof result.stderr === "string") result.stderr = capOutput(result.stderr);
  return result;
}

function awaited<T>(deps: ExecDeps, p: Promise<T>): Promise<T> {
  return deps.token ? step(deps.token, p) : p;
}

async function runInShell(deps: ExecDeps, command: string, approvalToken: string | null): Promise<CommandResult> {
  deps.clearShellOutput();
  const run = () => runShellSession(deps.invoke, command, { cwd: deps.cwd(), approvalToken });
  const { value: r, terminal } = deps.capture ? await awaited(deps, deps.capture(command, run)) : { value: await awaited(deps, run()), terminal: "" };
  if (r.cwd) deps.setCwd(r.cwd);
  const result = commandResultOf(r);
  if (terminal) result.terminalText = terminal;
  return result;
}

export async function executeCommandSafely(deps: ExecDeps, command: string): Promise<CommandResult> {
  const safety = await awaited(deps, deps.invoke("check_command_safety", { command }));
  if (!safety.requires_hitl_approval) return runInShell(deps, command, null);
  const hint = safety.suggest_agent_fs ? FS_WRITE_HINT : null;
  const approved = await awaited(deps, deps.askSudo(command, safety.danger_reason || DEFAULT_REVIEW_REASON, hint));
  if (!approved) throw new Error(BLOCKED_IN_REVIEW);
  const token = await awaited(deps, issueCommandToken(deps.invoke, command, safety.requires_admin));
  if (!safety.requires_admin) return runInShell(deps, command, token);
  const out = await awaited(deps, deps.invoke("execute_elevated_command", { command, approvalToken: token }));
  const result: CommandResult = { success: true, stdout: capOutput(out), stderr: "", state: "completed", message: "Elevated command completed." };
  const cwd = deps.cwd();
  if (cwd) result.cwd = cwd;
  return result;
}

/** The chat message that reports a finished command. */
export function commandReport(command: string, r: CommandResult): ChatViewMessage {
  const text = r.message || (r.success ? "Command finished." : "Command failed.");
  return { role: "assistant", text, commandExecuted: command, commandResult: r };
}

/** The chat message that reports a command that could not run. */
export function commandFailureReport(command: string, e: unknown): ChatViewMessage {
  const m: ChatViewMessage = { role: "assistant", text: errorMessageText(e), commandExecuted: command };
  const payload = parseErrorPayload(e);
  if (payload) m.errorPayload = payload;
  return m;
}

export interface ReplyCommandsDeps extends ExecDeps {
  setThinkingText: (text: string) => void;
  ollamaUrl: string | null;
  /** The chat's local model when the provider is local, else null. */
  localModel: string | null;
  /** The messages so far, after each one is appended (what a Stop keeps). */
  onProgress?: (messages: ChatViewMessage[]) => void;
}

const say = (text: string): ChatViewMessage => ({ role: "assistant", text });

/** Runs the commands (and the planned intents) of a local model's reply one after another
 *  and answers the messages with one report per command appended. Each command runs in
 *  the folder the previous one left the shell in. */
export async function runShellCommandsInChat(
  deps: ReplyCommandsDeps,
  commands: string[],
  messages: ChatViewMessage[],
  intents: string[],
  settings: AgentSettingsDto | null,
): Promise<ChatViewMessage[]> {
  const out = [...messages];
  const push = (m: ChatViewMessage) => {
    out.push(m);
    deps.onProgress?.([...out]);
  };
  const planned: string[] = [];
  for (const intent of intents) {
    const command = settings ? await awaited(deps, planCommand(deps.invoke, intent, settings, deps.ollamaUrl, deps.localModel)) : null;
    if (command) {
      planned.push(command);
      push(say(`Command planner converted intent to: \`${command}\``));
    } else {
      push(say(`Skipped invalid shell command (use a real CLI command, not English): "${intent}"`));
    }
  }
  for (const command of [...commands, ...planned]) {
    if (!isValidShellCommand(command)) {
      push(say(`Skipped invalid shell command: "${command}"`));
      continue;
    }
    deps.clearShellOutput();
    deps.setThinkingText(`Running: ${command}`);
    try {
      push(commandReport(command, await executeCommandSafely(deps, command)));
    } catch (e) {
      if (deps.token?.cancelled) throw e;
      void logStructuredError(e, "shell");
      push(commandFailureReport(command, e));
    }
  }
  return out;
}
