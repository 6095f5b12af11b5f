// The shell session's client, and the shell events the page follows.
import { invoke as bridgeInvoke, listen, type Unlisten } from "../common/ipc/bridge";
import type { Invoke } from "../common/ipc/commands";
import type { ShellRunProgress, ShellRunResult } from "../common/ipc/types";

export interface ShellRunOptions {
  cwd?: string | null;
  timeoutMs?: number;
  stallMs?: number;
  hitlApproved?: boolean | null;
  approvalToken?: string | null;
}

/** One run in the persistent shell session, with the page's default time-outs. */
export function runShellSession(invoke: Invoke, command: string, o: ShellRunOptions = {}): Promise<ShellRunResult> {
  return invoke("shell_session_run", {
    command,
    cwd: o.cwd ?? null,
    timeoutMs: o.timeoutMs ?? 120000,
    stallMs: o.stallMs ?? 45000,
    hitlApproved: o.hitlApproved ?? null,
    approvalToken: o.approvalToken ?? null,
  });
}

export const interruptShell = () => bridgeInvoke("shell_session_interrupt");

export function onShellOutput(handler: (chunk: string) => void): Promise<Unlisten> {
  return listen("shell-output", (payload) => {
    const chunk: unknown = payload?.chunk;
    if (typeof chunk === "string" && chunk !== "") handler(chunk);
  });
}

export function onRunProgress(handler: (p: ShellRunProgress) => void): Promise<Unlisten> {
  return listen("shell-run-progress", (payload) => {
    if (payload && typeof payload === "object") handler(payload);
  });
}
