// A scripted back end for the run logic: an injected `invoke` that answers from handlers,
// model turns from a queue, and records every call.
import { vi } from "vitest";
import type { ReplyCommandsDeps } from "../../src/exec/commandExecution";
import type { Invoke } from "../../src/common/ipc/commands";
import type { AgentSettingsDto } from "../../src/common/ipc/types";
import type { Handlers } from "./fakeBridge";

export interface Scripted {
  invoke: Invoke;
  calls: [string, Record<string, unknown>][];
  /** The arguments of every call of one command. */
  args(cmd: string): Record<string, unknown>[];
}

/** Handlers answer (a thrown error fails the call); a handler may return a promise. A
 *  command without a handler fails with the bridge's not-found text. */
export function scripted(handlers: Handlers): Scripted {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = (async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, structuredClone(args)]);
    const h = handlers[cmd as keyof Handlers] as ((a: unknown) => unknown) | undefined;
    if (!h) throw new Error(`command ${cmd} not found`);
    return h(args);
  }) as Invoke;
  return { invoke, calls, args: (cmd) => calls.filter(([c]) => c === cmd).map(([, a]) => a) };
}

/** Answers from the list in order, the last one again when it runs out: a value, an
 *  error to fail with, or a function that gives the answer. */
export function queue<T>(...answers: (T | Error | (() => T | Promise<T>))[]): () => T | Promise<T> {
  let i = 0;
  return () => {
    const a = answers[Math.min(i++, answers.length - 1)];
    if (a instanceof Error) throw a;
    return typeof a === "function" ? (a as () => T | Promise<T>)() : (a as T);
  };
}

export const turn = (content: string | null, ...calls: { name: string; arguments: string; id?: string }[]) => ({
  content,
  toolCalls: calls.map((c, i) => ({ id: c.id ?? `call_${i}`, name: c.name, arguments: c.arguments })),
});

export const shellCall = (command: string, id?: string) => ({ name: "shell_run", arguments: JSON.stringify({ command }), id });

/** A shell run record as the back end answers it. */
export function shellData(stdout: string, cwd: string, over: Record<string, unknown> = {}) {
  return {
    cwd,
    duration_ms: 12,
    message: "Command completed successfully.",
    saw_output: stdout !== "",
    state: "completed",
    status_code: 0,
    stderr: "",
    stdout,
    success: true,
    ...over,
  };
}

/** The agent settings as the back end answers them for a fresh install, with `over`. */
export function agentSettings(over: Partial<AgentSettingsDto> = {}): AgentSettingsDto {
  return {
    workspaceRoot: "/w",
    trustMode: "standard",
    homeDir: "/home/me",
    commandPlannerEnabled: false,
    commandPlannerModel: "llama3.2:1b",
    commandPlannerUseChatLocalModel: false,
    commandPlannerGgufPath: "",
    useGgufForLocalChat: false,
    sandboxShellInYolo: false,
    sandboxLevel: "full",
    ...over,
  };
}

export const SAFE = { is_safe: true, requires_hitl_approval: false, requires_admin: false, danger_reason: null, suggest_agent_fs: false };

/** A promise with its resolve handle, to hold an answer until the test lets it go. */
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** What running commands needs of the page, over `invoke`, starting in `cwd`; `cwd()` of
 *  the answer reads the folder the commands left. */
export function execDeps(invoke: Invoke, cwd: string | null) {
  let folder = cwd;
  const d: ReplyCommandsDeps = {
    invoke,
    cwd: () => folder,
    setCwd: (c) => (folder = c),
    clearShellOutput: vi.fn(),
    askSudo: vi.fn(async () => true),
    setThinkingText: vi.fn(),
    ollamaUrl: "http://127.0.0.1:11434",
    localModel: "llama3.2",
  };
  return { d, cwd: () => folder };
}
