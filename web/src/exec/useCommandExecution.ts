// Command execution as the page knows it: the shell's working folder, the Sudo Gate and
// Path Gate review dialogs with the one decision each may have pending, and the runs of
// shell commands on the user's behalf behind the safety check.
import { useCallback, useRef, useState } from "preact/hooks";
import type { ChatViewMessage, CommandResult } from "../chat/messages";
import type { LlmPrefs } from "../prefs/useLlmPrefs";
import type { ShellOutputBuffer } from "../terminal/thinking";

export type PathScope = "read" | "write";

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
}

export interface AgentSettingsDto {
  workspaceRoot: string;
  trustMode: string;
  commandPlannerEnabled?: boolean;
  commandPlannerModel?: string;
  commandPlannerUseChatLocalModel?: boolean;
  commandPlannerGgufPath?: string;
  useGgufForLocalChat?: boolean;
  sandboxShellInYolo?: boolean;
  [key: string]: unknown;
}

export interface CommandExecution {
  shellCwd: string | null;
  setShellCwd: (cwd: string | null) => void;
  sudoGate: SudoGateState;
  pathGate: PathGateState;
  executeCommandSafely: (command: string) => Promise<CommandResult>;
  requestHitlApproval: (command: string, reason: string) => Promise<string | null>;
  requestPathApproval: (path: string, reason: string, scope?: PathScope) => Promise<string | null>;
  resolveSudoGate: (approved: boolean) => void;
  resolvePathGate: (approved: boolean) => void;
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

export function useCommandExecution(deps: CommandExecutionDeps): CommandExecution {
  void deps;
  const [shellCwd, setShellCwd] = useState<string | null>(null);
  const [sudoGate, setSudoGate] = useState<SudoGateState>(CLOSED_SUDO);
  const [pathGate, setPathGate] = useState<PathGateState>(CLOSED_PATH);
  const sudoPending = useRef<((approved: boolean) => void) | null>(null);
  const pathPending = useRef<((approved: boolean) => void) | null>(null);

  const askSudo = useCallback((command: string, reason: string, hint: string | null) => {
    setSudoGate({ open: true, command, reason, hint });
    return new Promise<boolean>((resolve) => {
      sudoPending.current = resolve;
    });
  }, []);

  const resolveSudoGate = useCallback((approved: boolean) => {
    const pending = sudoPending.current;
    sudoPending.current = null;
    setSudoGate(CLOSED_SUDO);
    pending?.(approved);
  }, []);

  const resolvePathGate = useCallback((approved: boolean) => {
    const pending = pathPending.current;
    pathPending.current = null;
    setPathGate(CLOSED_PATH);
    pending?.(approved);
  }, []);

  const requestHitlApproval = useCallback(
    async (command: string, reason: string) => {
      await askSudo(command, reason, null);
      return null;
    },
    [askSudo],
  );

  const requestPathApproval = useCallback(async (path: string, reason: string, scope: PathScope = "read") => {
    setPathGate({ open: true, target: path, reason, scope });
    await new Promise<boolean>((resolve) => {
      pathPending.current = resolve;
    });
    return null;
  }, []);

  const executeCommandSafely = useCallback(async (command: string): Promise<CommandResult> => {
    throw new Error(`Running commands from the chat is not available yet: ${command}`);
  }, []);

  const runShellCommandsInChat = useCallback(async (_c: string[], messages: ChatViewMessage[]) => [...messages], []);

  return {
    shellCwd,
    setShellCwd,
    sudoGate,
    pathGate,
    executeCommandSafely,
    requestHitlApproval,
    requestPathApproval,
    resolveSudoGate,
    resolvePathGate,
    runShellCommandsInChat,
  };
}
