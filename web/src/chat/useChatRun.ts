// The chat's runs: one at a time, each with its own cancellation token and the chat it
// started in. A run's messages show only while its chat is on screen and are saved to
// that chat by id when it ends, whichever chat is shown by then. Stop interrupts the
// shell, cancels the run, keeps what it already ran and adds "Stopped.".
import { useCallback, useRef } from "preact/hooks";
import type { ChatAttachment } from "../attachments/attachmentClient";
import * as chatStore from "../chats/chatStore";
import type { ChatSessions } from "../chats/useChatSessions";
import type { CommandExecution } from "../exec/useCommandExecution";
import type { LlmPrefs } from "../prefs/useLlmPrefs";
import { interruptShell } from "../terminal/shellSession";
import type { ActiveContext } from "./activeContext";
import type { ChatViewMessage } from "./messages";
import { newRunToken, RunCancelled, type RunToken } from "./runToken";
import { runDirectCommand, runSubmit, type SubmitDeps } from "./submit";

export const STOPPED_TEXT = "Stopped.";

export interface ChatRunDeps {
  sessions: ChatSessions;
  prefs: LlmPrefs;
  exec: CommandExecution;
  context: ActiveContext;
  setIsThinking: (on: boolean) => void;
  setThinkingText: (text: string) => void;
  formatAttachments: (paths: string[]) => Promise<string>;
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
}

export function useChatRun(deps: ChatRunDeps): ChatRun {
  const live = useRef(deps);
  live.current = deps;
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
      const run: ActiveRun = { token, chatId: sessions.activeIdNow(), kept: before };
      current.current = run;
      live.current.setIsThinking(true);
      const d: SubmitDeps = {
        ...exec.execDeps(token),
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
        .finally(() => finish(run));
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
    const run = current.current;
    if (run) {
      run.token.cancelled = true;
      live.current.exec.denyPending();
      land(run.chatId, [...run.kept, { role: "assistant", text: STOPPED_TEXT }]);
      finish(run);
    } else {
      live.current.setIsThinking(false);
      live.current.setThinkingText("");
    }
  }, [land, finish]);

  return { submit, directCommand, stop };
}
