// The chat view in the content pane: the banner of a chat store that cannot be read, the
// message list with the welcome state and the thinking message, the composer, and the
// context footer.
import type { MutableRef } from "preact/hooks";
import { useEffect, useRef, useState } from "preact/hooks";
import { formatAttachmentsForPrompt, type ChatAttachment } from "../attachments/attachmentClient";
import { withoutAttachment } from "../attachments/pending";
import { NOT_SAVED_NOTICE, StoreFaultBanner } from "../chats/StoreFaultBanner";
import type { ChatSessions } from "../chats/useChatSessions";
import type { CommandExecution } from "../exec/useCommandExecution";
import type { LlmPrefs } from "../prefs/useLlmPrefs";
import type { ShellOutputBuffer } from "../terminal/thinking";
import type { ActiveContextState } from "./activeContext";
import { Composer } from "./Composer";
import { ContextFooter } from "./ContextFooter";
import { MessageList } from "./MessageList";
import type { ThinkingText } from "./thinkingText";
import { drawSuggestions } from "./suggestions";
import { useChatRun } from "./useChatRun";

export interface ChatViewProps {
  sessions: ChatSessions;
  prefs: LlmPrefs;
  exec: CommandExecution;
  activeContext: ActiveContextState;
  shellOutput: ShellOutputBuffer;
  isTrayCompact: boolean;
  isThinking: boolean;
  setIsThinking: (on: boolean) => void;
  thinking: ThinkingText;
  setThinkingText: (text: string) => void;
  suggestions: string[];
  setSuggestions: (list: string[]) => void;
  /** Filled with the composer's text setter, for the frame to clear the text. */
  setComposerText: MutableRef<(text: string) => void>;
  pendingAttachments: ChatAttachment[];
  setPendingAttachments: (list: ChatAttachment[]) => void;
}

const NOTHING: ChatSessions["messages"] = [];

export function ChatView(props: ChatViewProps) {
  const { sessions, prefs, isThinking, pendingAttachments, setPendingAttachments } = props;
  // The composer's text is held here, below the frame: typing renders this view, and the
  // message list and the footer (memoised) stay as they are.
  const [input, setInput] = useState("");
  props.setComposerText.current = setInput;
  // Until the store's first read has ended the list stays empty (unless the user has sent
  // something meanwhile): a start shows the saved chat, never the welcome before it.
  const ready = sessions.loaded || sessions.hasUserMessages || isThinking;
  const showWelcome = ready && !sessions.hasUserMessages && !isThinking;
  const chatKey = sessions.activeSessionId ?? "chat";
  const run = useChatRun({
    sessions,
    prefs,
    exec: props.exec,
    context: props.activeContext.context,
    setIsThinking: props.setIsThinking,
    setThinkingText: props.setThinkingText,
    formatAttachments: formatAttachmentsForPrompt,
    shellOutput: props.shellOutput,
  });
  const pending = useRef(pendingAttachments);
  pending.current = pendingAttachments;

  const { setSuggestions } = props;
  useEffect(() => {
    if (showWelcome) setSuggestions(drawSuggestions(3));
  }, [showWelcome, sessions.activeSessionId, setSuggestions]);

  const submit = () => {
    if (!run.submit(input, pendingAttachments)) return;
    setInput("");
    setPendingAttachments([]);
  };
  const directCommand = () => {
    if (run.directCommand(input)) setInput("");
  };
  return (
    <div class="chat-view">
      {sessions.storeFault && <StoreFaultBanner fault={sessions.storeFault} onSetAside={sessions.setAsideDamagedStore} />}
      <MessageList
        messages={ready ? sessions.messages : NOTHING}
        chatKey={chatKey}
        showWelcome={showWelcome}
        isThinking={isThinking}
        thinking={props.thinking}
        onStop={run.stop}
      />
      <Composer
        input={input}
        setInput={setInput}
        isThinking={isThinking}
        compact={props.isTrayCompact}
        showSuggestions={showWelcome}
        suggestions={props.suggestions}
        provider={prefs.apiType}
        availability={prefs.llmAvailability}
        headerModelValue={prefs.headerModelValue}
        onProviderChange={prefs.handleProviderChange}
        onModelChange={prefs.handleModelChange}
        attachments={pendingAttachments}
        onAttachmentsChange={setPendingAttachments}
        onRemoveAttachment={(id) => setPendingAttachments(withoutAttachment(pending.current, id))}
        onSubmit={submit}
        onDirectCommand={directCommand}
        notice={sessions.storeFault ? NOT_SAVED_NOTICE : null}
      />
      <ContextFooter
        context={props.activeContext.context}
        compact={props.isTrayCompact}
        onRequestPermissions={props.activeContext.requestPermissions}
      />
    </div>
  );
}
