// The chat view in the content pane: the message list with the welcome state and the
// thinking message, the composer, and the context footer.
import { Sparkles } from "lucide-preact";
import { Logo } from "../about/Logo";
import { StudioLink } from "../about/StudioLink";
import { ErrorBanner } from "../app/ErrorBanner";
import type { ChatAttachment } from "../attachments/attachmentClient";
import type { ChatSessions } from "../chats/useChatSessions";
import type { CommandExecution } from "../exec/useCommandExecution";
import type { LlmPrefs } from "../prefs/useLlmPrefs";
import { ShellCommandBlock } from "../terminal/ShellCommandBlock";
import type { ShellOutputBuffer } from "../terminal/thinking";
import type { ActiveContextState } from "./activeContext";
import type { ChatViewMessage } from "./messages";

export interface ChatViewProps {
  sessions: ChatSessions;
  prefs: LlmPrefs;
  exec: CommandExecution;
  activeContext: ActiveContextState;
  shellOutput: ShellOutputBuffer;
  isTrayCompact: boolean;
  isThinking: boolean;
  setIsThinking: (on: boolean) => void;
  thinkingText: string;
  setThinkingText: (text: string) => void;
  suggestions: string[];
  setSuggestions: (list: string[]) => void;
  input: string;
  setInput: (text: string) => void;
  pendingAttachments: ChatAttachment[];
  setPendingAttachments: (list: ChatAttachment[]) => void;
}

function MessageBody({ m }: { m: ChatViewMessage }) {
  if (m.errorPayload) return <ErrorBanner payload={m.errorPayload} />;
  if (m.commandExecuted && m.commandResult) return <ShellCommandBlock command={m.commandExecuted} result={m.commandResult} />;
  return <div class="msg-text">{m.text}</div>;
}

export function ChatView(props: ChatViewProps) {
  const { sessions, isThinking, input } = props;
  const showWelcome = !sessions.hasUserMessages && !isThinking;
  const chatKey = sessions.activeSessionId ?? "chat";
  return (
    <div class="chat-view">
      <div class="chat-scroll">
        {showWelcome && (
          <div class="chat-empty-state">
            <h2 class="chat-welcome">Welcome!</h2>
            <p class="chat-welcome-sub">What adventure should we start?</p>
          </div>
        )}
        {sessions.messages.map((m, i) =>
          showWelcome && i === 0 && m.role !== "user" ? null : (
            <div key={`${chatKey}-${i}`} class={`msg ${m.role}`}>
              <div class="msg-header">{m.role === "user" ? "You" : "Tavrin 🍄"}</div>
              <MessageBody m={m} />
            </div>
          ),
        )}
      </div>
      <form class="prompt-footer" onSubmit={(e) => e.preventDefault()}>
        <div class="corvel-composer">
          <textarea
            id="tavrin-composer-input"
            class="composer-input"
            rows={1}
            placeholder={props.prefs.apiType === "local" ? "Ask Tavrin or type a shell command…" : "Ask Tavrin anything…"}
            aria-label="Message Tavrin"
            autocomplete="off"
            value={input}
            disabled={isThinking}
            onInput={(e) => props.setInput((e.target as HTMLTextAreaElement).value)}
          />
          <div class="composer-bar">
            <div class="composer-bar-left" />
            <div class="composer-bar-right">
              <button
                type="submit"
                class="composer-send"
                aria-label="Send"
                disabled={isThinking || (!input.trim() && props.pendingAttachments.length === 0)}
              >
                <Sparkles size={18} aria-hidden="true" />
              </button>
            </div>
          </div>
        </div>
      </form>
      <footer class={`context-footer${props.isTrayCompact ? " context-footer-compact" : ""}`} aria-label="Active context">
        <span class="context-brand">
          <Logo size="sm" />
          <StudioLink />
        </span>
      </footer>
    </div>
  );
}
