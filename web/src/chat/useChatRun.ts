// The chat's runs: one at a time, each with its own cancellation token and the chat it
// started in. A run's messages show only while its chat is on screen and are saved to
// that chat by id when it ends, whichever chat is shown by then. Stop interrupts the
// shell, cancels the run and keeps what it already ran; a command it stopped keeps its
// block with what it printed so far and the state "stopped", else "Stopped." ends the run.
import { useCallback, useRef } from "preact/hooks";
import { useLatest } from "../common/useLatest";
import * as chatStore from "../chats/chatStore";
import type { ChatSessions } from "../chats/useChatSessions";
import type { CommandExecution } from "../exec/useCommandExecution";
import type { LlmPrefs } from "../prefs/useLlmPrefs";
import { capOutput } from "../terminal/output";
import { closeRunOutput } from "../terminal/runOutput";
import { interruptShell } from "../terminal/shellSession";
import { plainTerminalText, SHELL_OUTPUT_KEEP, shellOutputText, type ShellOutputBuffer } from "../terminal/thinking";
import type { ActiveContext } from "./activeContext";
import type { ChatViewMessage, CommandResult } from "../common/messages";
import { newRunToken, RunCancelled, type RunToken } from "../common/runToken";
import { holdDrawing } from "../common/drawHold";
import { runDirectCommand, runSubmit, type SubmitDeps } from "./submit";
import type { ChatAttachment } from "../common/ipc/types";
import type { Invoke } from "../common/ipc/commands";

export const STOPPED_TEXT = "Stopped.";
/** The state of a command the user stopped. */
export const STOPPED_STATE = "stopped";

export interface ChatRunDeps {
  sessions: ChatSessions;
  prefs: LlmPrefs;
  exec: CommandExecution;
  context: ActiveContext;
  setIsThinking: (on: boolean) => void;
  setThinkingText: (text: string) => void;
  formatAttachments: (paths: string[]) => Promise<string>;
  /** The shell output buffer: what a stopped command has printed. */
  shellOutput: ShellOutputBuffer;
}

export interface ChatRun {
  /** Starts a submit; false when one is in progress or there is nothing to send. */
  submit: (text: string, attachments: ChatAttachment[]) => boolean;
  directCommand: (command: string) => boolean;
  stop: () => void;
}

interface ActiveRun {
  token: RunToken;
  chatId: string | null;
  /** What a Stop keeps: the messages up to the last finished step. */
  kept: ChatViewMessage[];
  /** The shell command running now, and since when. */
  command: { text: string; since: number } | null;
}

/** The report of a command stopped while it ran: what it printed so far. */
export function stoppedReport(command: string, terminal: string, durationMs: number, cwd: string | null): ChatViewMessage {
  const result: CommandResult = {
    success: false,
    stdout: capOutput(plainTerminalText(terminal)),
    stderr: "",
    state: STOPPED_STATE,
    message: STOPPED_TEXT,
  };
  if (durationMs > 0) result.duration_ms = durationMs;
  if (cwd) result.cwd = cwd;
  const raw = terminal.slice(-SHELL_OUTPUT_KEEP);
  if (raw.trim()) result.terminalText = raw;
  return { role: "assistant", text: STOPPED_TEXT, commandExecuted: command, commandResult: result };
}

export function useChatRun(deps: ChatRunDeps): ChatRun {
  const live = useLatest(deps);
  const current = useRef<ActiveRun | null>(null);

  /** Puts the run's final messages into its own chat and saves them there. */
  const land = useCallback((chatId: string | null, messages: ChatViewMessage[]) => {
    const { sessions } = live.current;
    if (sessions.activeIdNow() === chatId) {
      sessions.setMessages(messages);
      sessions.persistCurrentChat(messages).catch((e) => console.error("Saving the chat failed:", e));
    } else if (chatId) {
      chatStore
        .saveChatSession(chatId, messages)
        .then(() => sessions.refreshChatSessionList())
        .catch((e) => console.error("Saving the chat failed:", e));
    }
  }, []);

  const finish = useCallback((run: ActiveRun) => {
    if (current.current !== run) return;
    current.current = null;
    live.current.setIsThinking(false);
    live.current.setThinkingText("");
  }, []);

  const start = useCallback(
    (body: (d: SubmitDeps, before: ChatViewMessage[]) => Promise<ChatViewMessage[]>): boolean => {
      if (current.current) return false;
      const { sessions, prefs, exec, context } = live.current;
      const token = newRunToken();
      const before = sessions.messages;
      const run: ActiveRun = { token, chatId: sessions.activeIdNow(), kept: before, command: null };
      current.current = run;
      // What the run shows first is drawn once its first call after the ones it makes at
      // once (the context for the model) has left: the request does not wait for the frame.
      const releaseDrawing = holdDrawing();
      let begun = false;
      live.current.setIsThinking(true);
      const execDeps = exec.execDeps(token);
      const invoke: Invoke = (cmd, ...args) => {
        const call = execDeps.invoke(cmd, ...args);
        if (begun) releaseDrawing();
        return call;
      };
      const capture = execDeps.capture;
      const d: SubmitDeps = {
        ...execDeps,
        invoke,
        capture: capture
          ? (command, body) => {
              const mine = { text: command, since: Date.now() };
              run.command = mine;
              return capture(command, body).finally(() => {
                if (run.command === mine) run.command = null;
              });
            }
          : undefined,
        token,
        provider: prefs.apiType,
        cloudModel: prefs.selectedModel,
        localModel: prefs.localModel,
        ollamaUrl: prefs.ollamaUrl,
        context: { activeApp: context.activeApp, activeTitle: context.activeTitle, clipboardSnippet: context.clipboardSnippet },
        setThinkingText: (text) => {
          if (!token.cancelled) live.current.setThinkingText(text);
        },
        requestHitlApproval: exec.requestHitlApproval,
        requestPathApproval: exec.requestPathApproval,
        formatAttachments: live.current.formatAttachments,
        show: (messages) => {
          if (!token.cancelled && live.current.sessions.activeIdNow() === run.chatId) live.current.sessions.setMessages(messages);
        },
        onProgress: (messages) => {
          run.kept = messages;
        },
      };
      body(d, before)
        .then((messages) => {
          if (!token.cancelled) land(run.chatId, messages);
        })
        .catch((e) => {
          if (!(e instanceof RunCancelled)) console.error("The request failed:", e);
        })
        .finally(() => {
          releaseDrawing();
          finish(run);
        });
      begun = true;
      return true;
    },
    [land, finish],
  );

  const submit = useCallback(
    (text: string, attachments: ChatAttachment[]) => {
      if (!text.trim() && attachments.length === 0) return false;
      return start((d, before) => runSubmit(d, text, attachments, before));
    },
    [start],
  );

  const directCommand = useCallback(
    (command: string) => {
      if (!command.trim()) return false;
      return start((d, before) => runDirectCommand(d, command, before));
    },
    [start],
  );

  const stop = useCallback(() => {
    interruptShell().catch((e) => console.error("Interrupting the shell failed:", e));
    // What the stopped command still prints is not the next one's.
    closeRunOutput();
    const run = current.current;
    if (run) {
      run.token.cancelled = true;
      live.current.exec.denyPending();
      const c = run.command;
      const last = c
        ? stoppedReport(c.text, shellOutputText(live.current.shellOutput), Date.now() - c.since, live.current.exec.shellCwd)
        : { role: "assistant" as const, text: STOPPED_TEXT };
      land(run.chatId, [...run.kept, last]);
      finish(run);
    } else {
      live.current.setIsThinking(false);
      live.current.setThinkingText("");
    }
  }, [land, finish]);

  return { submit, directCommand, stop };
}
