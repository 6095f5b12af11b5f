// Command execution as the page knows it: the shell's working folder, the Sudo Gate and
// Path Gate review dialogs with the one decision each may have pending, and the runs of
// shell commands on the user's behalf behind the safety check.
import { useCallback, useMemo, useRef, useState } from "preact/hooks";
import type { ChatViewMessage, CommandResult } from "../common/messages";
import type { RunToken } from "../common/runToken";
import { invoke } from "../common/ipc/bridge";
import { useLatest } from "../common/useLatest";
import type { LlmPrefs } from "../prefs/useLlmPrefs";
import { terminalCapture } from "../terminal/capture";
import { clearShellOutput, type ShellOutputBuffer } from "../terminal/thinking";
import { executeCommandSafely as executeSafely, runShellCommandsInChat as runReplyCommands, type ExecDeps } from "./commandExecution";
import { issueCommandToken, issuePathToken } from "./planner";
import type { AgentSettingsDto, PathScope } from "../common/ipc/types";

export interface SudoGateState {
  open: boolean;
  command: string;
  reason: string;
  hint: string | null;
}

export interface PathGateState {
  open: boolean;
  target: string;
  reason: string;
  scope: PathScope;
  /** The path token is being issued after "Allow once". */
  busy?: boolean;
}

export interface CommandExecution {
  shellCwd: string | null;
  setShellCwd: (cwd: string | null) => void;
  sudoGate: SudoGateState;
  pathGate: PathGateState;
  /** What the runs of the chat need to run commands, tied to one run's token. */
  execDeps: (token?: RunToken) => ExecDeps;
  executeCommandSafely: (command: string) => Promise<CommandResult>;
  requestHitlApproval: (command: string, reason: string) => Promise<string | null>;
  requestPathApproval: (path: string, reason: string, scope?: PathScope) => Promise<string | null>;
  resolveSudoGate: (approved: boolean) => void;
  resolvePathGate: (approved: boolean) => void;
  /** Denies whatever review is open (a stopped run asks nothing more). */
  denyPending: () => void;
  runShellCommandsInChat: (
    commands: string[],
    messages: ChatViewMessage[],
    intents: string[],
    settings: AgentSettingsDto | null,
  ) => Promise<ChatViewMessage[]>;
}

const CLOSED_SUDO: SudoGateState = { open: false, command: "", reason: "", hint: null };
const CLOSED_PATH: PathGateState = { open: false, target: "", reason: "", scope: "read" };

/** What command execution takes from the frame. */
export interface CommandExecutionDeps {
  shellOutput: ShellOutputBuffer;
  setThinkingText: (text: string) => void;
  prefs: LlmPrefs;
}

interface PendingPath {
  target: string;
  scope: PathScope;
  answer: (token: string | null) => void;
}

export function useCommandExecution(deps: CommandExecutionDeps): CommandExecution {
  const { shellOutput, setThinkingText } = deps;
  const [shellCwd, setShellCwdState] = useState<string | null>(null);
  const [sudoGate, setSudoGate] = useState<SudoGateState>(CLOSED_SUDO);
  const [pathGate, setPathGate] = useState<PathGateState>(CLOSED_PATH);
  // The folder the last command reported; read anew by every command of a run.
  const cwdRef = useRef<string | null>(null);
  const sudoPending = useRef<((approved: boolean) => void) | null>(null);
  const pathPending = useRef<PendingPath | null>(null);
  const prefsRef = useLatest(deps.prefs);

  const setShellCwd = useCallback((cwd: string | null) => {
    cwdRef.current = cwd;
    setShellCwdState(cwd);
  }, []);

  const resolveSudoGate = useCallback((approved: boolean) => {
    const pending = sudoPending.current;
    sudoPending.current = null;
    setSudoGate(CLOSED_SUDO);
    pending?.(approved);
  }, []);

  const askSudo = useCallback(
    (command: string, reason: string, hint: string | null) => {
      // One review at a time: a newer request denies the older one.
      sudoPending.current?.(false);
      setSudoGate({ open: true, command, reason, hint });
      return new Promise<boolean>((resolve) => {
        sudoPending.current = resolve;
      });
    },
    [],
  );

  const resolvePathGate = useCallback((approved: boolean) => {
    const pending = pathPending.current;
    pathPending.current = null;
    if (!pending) return setPathGate(CLOSED_PATH);
    if (!approved) {
      setPathGate(CLOSED_PATH);
      return pending.answer(null);
    }
    setPathGate((g) => ({ ...g, busy: true }));
    issuePathToken(invoke, pending.target, pending.scope)
      .then((token) => pending.answer(token || null))
      .catch(() => pending.answer(null))
      .finally(() => setPathGate(CLOSED_PATH));
  }, []);

  const requestPathApproval = useCallback((path: string, reason: string, scope: PathScope = "read") => {
    pathPending.current?.answer(null);
    setPathGate({ open: true, target: path, reason, scope });
    return new Promise<string | null>((answer) => {
      pathPending.current = { target: path, scope, answer };
    });
  }, []);

  const requestHitlApproval = useCallback(
    async (command: string, reason: string) => {
      if (!(await askSudo(command, reason, null))) return null;
      try {
        const safety = await invoke("check_command_safety", { command });
        return (await issueCommandToken(invoke, command, safety.requires_admin)) || null;
      } catch {
        return null;
      }
    },
    [askSudo],
  );

  const denyPending = useCallback(() => {
    if (sudoPending.current) resolveSudoGate(false);
    if (pathPending.current) resolvePathGate(false);
  }, [resolveSudoGate, resolvePathGate]);

  const capture = useMemo(() => terminalCapture(shellOutput), [shellOutput]);

  const execDeps = useCallback(
    (token?: RunToken): ExecDeps => ({
      invoke,
      cwd: () => cwdRef.current,
      setCwd: setShellCwd,
      clearShellOutput: () => clearShellOutput(shellOutput),
      askSudo,
      token,
      capture,
    }),
    [setShellCwd, askSudo, shellOutput, capture],
  );

  const executeCommandSafely = useCallback((command: string) => executeSafely(execDeps(), command), [execDeps]);

  const runShellCommandsInChat = useCallback(
    (commands: string[], messages: ChatViewMessage[], intents: string[], settings: AgentSettingsDto | null) => {
      const p = prefsRef.current;
      return runReplyCommands(
        { ...execDeps(), setThinkingText, ollamaUrl: p.ollamaUrl, localModel: p.apiType === "local" ? p.localModel : null },
        commands,
        messages,
        intents,
        settings,
      );
    },
    [execDeps, setThinkingText],
  );

  return {
    shellCwd,
    setShellCwd,
    sudoGate,
    pathGate,
    execDeps,
    executeCommandSafely,
    requestHitlApproval,
    requestPathApproval,
    resolveSudoGate,
    resolvePathGate,
    denyPending,
    runShellCommandsInChat,
  };
}
