// The shell session's client, and the shell events the page follows.
import { invoke, listen, type Unlisten } from "../ipc/bridge";
import type { CommandResult } from "../chat/messages";
import type { Invoke } from "../prefs/llmPrefs";

export interface ShellRunResult extends CommandResult {
  saw_output?: boolean;
}

export interface ShellRunProgress {
  command: string;
  phase: string;
  exit_code: number | null;
  message: string | null;
}

export interface ShellRunOptions {
  cwd?: string | null;
  timeoutMs?: number;
  stallMs?: number;
  hitlApproved?: boolean | null;
  approvalToken?: string | null;
}

/** One run in the persistent shell session, with the page's default time-outs. */
export function runShellSession(command: string, o: ShellRunOptions = {}, call: Invoke = invoke): Promise<ShellRunResult> {
  return call<ShellRunResult>("shell_session_run", {
    command,
    cwd: o.cwd ?? null,
    timeoutMs: o.timeoutMs ?? 120000,
    stallMs: o.stallMs ?? 45000,
    hitlApproved: o.hitlApproved ?? null,
    approvalToken: o.approvalToken ?? null,
  });
}

export const interruptShell = () => invoke<null>("shell_session_interrupt");
export const resetShell = () => invoke<null>("shell_session_reset");

export function onShellOutput(handler: (chunk: string) => void): Promise<Unlisten> {
  return listen("shell-output", (payload) => {
    const chunk = (payload as { chunk?: unknown } | null)?.chunk;
    if (typeof chunk === "string" && chunk !== "") handler(chunk);
  });
}

export function onRunProgress(handler: (p: ShellRunProgress) => void): Promise<Unlisten> {
  return listen("shell-run-progress", (payload) => {
    if (payload && typeof payload === "object") handler(payload as ShellRunProgress);
  });
}
