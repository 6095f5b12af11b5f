// The chat view in the content pane: the banner of a chat store that cannot be read, the
// message list with the welcome state and the thinking message, the composer, and the
// context footer.
import type { MutableRef } from "preact/hooks";
import { useEffect, useRef, useState } from "preact/hooks";
import { useLatest } from "../common/useLatest";
import { formatAttachmentsForPrompt } from "../attachments/attachmentClient";
import { withoutAttachment } from "../attachments/pending";
import { NOT_SAVED_NOTICE, StoreFaultBanner } from "../chats/StoreFaultBanner";
import type { ChatSessions } from "../chats/useChatSessions";
import type { CommandExecution } from "../exec/useCommandExecution";
import { usePrefs } from "../prefs/PrefsContext";
import type { ActiveContextState } from "./activeContext";
import { Composer } from "./Composer";
import { ContextFooter } from "./ContextFooter";
import { MessageList } from "./MessageList";
import { drawSuggestions } from "./suggestions";
import { useChatRun } from "./useChatRun";
import type { ChatAttachment } from "../common/ipc/types";
import type { RunState } from "./useRunState";

/** The composer's draft as the frame sees it: it takes it away when a new chat starts. */
export interface ComposerDraft {
  attachments: () => ChatAttachment[];
  /** Empties the text and drops the pending attachments. */
  clear: () => void;
}

export interface ChatViewProps {
  sessions: ChatSessions;
  exec: CommandExecution;
  activeContext: ActiveContextState;
  runState: RunState;
  isTrayCompact: boolean;
  /** Filled with the composer's draft, for the frame to clear it. */
  draft: MutableRef<ComposerDraft>;
}

const NOTHING: ChatSessions["messages"] = [];

export function ChatView(props: ChatViewProps) {
  const { sessions, runState } = props;
  const { isThinking } = runState;
  const prefs = usePrefs();
  // The composer's draft: its text is held in the composer (a key renders the composer
  // alone), its pending attachments here, below the frame.
  const clearText = useRef<() => void>(() => undefined);
  const [pendingAttachments, setPendingAttachments] = useState<ChatAttachment[]>([]);
  const [suggestions, setSuggestions] = useState<string[]>(() => drawSuggestions(3));
  const pending = useLatest(pendingAttachments);
  props.draft.current = {
    attachments: () => pending.current,
    clear: () => {
      setPendingAttachments([]);
      clearText.current();
    },
  };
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
    setIsThinking: runState.setIsThinking,
    setThinkingText: runState.setThinkingText,
    formatAttachments: formatAttachmentsForPrompt,
    shellOutput: runState.shellOutput,
  });

  useEffect(() => {
    if (showWelcome) setSuggestions(drawSuggestions(3));
  }, [showWelcome, sessions.activeSessionId]);

  const submit = (text: string) => {
    if (!run.submit(text, pendingAttachments)) return false;
    setPendingAttachments([]);
    return true;
  };
  return (
    <div class="chat-view">
      {sessions.storeFault && <StoreFaultBanner fault={sessions.storeFault} onSetAside={sessions.setAsideDamagedStore} />}
      <MessageList
        messages={ready ? sessions.messages : NOTHING}
        chatKey={chatKey}
        showWelcome={showWelcome}
        isThinking={isThinking}
        thinking={runState.thinking}
        onStop={run.stop}
      />
      <Composer
        clearText={clearText}
        isThinking={isThinking}
        compact={props.isTrayCompact}
        showSuggestions={showWelcome}
        suggestions={suggestions}
        provider={prefs.apiType}
        availability={prefs.llmAvailability}
        headerModelValue={prefs.headerModelValue}
        onProviderChange={prefs.handleProviderChange}
        onModelChange={prefs.handleModelChange}
        attachments={pendingAttachments}
        onAttachmentsChange={setPendingAttachments}
        onRemoveAttachment={(id) => setPendingAttachments(withoutAttachment(pending.current, id))}
        onSubmit={submit}
        onDirectCommand={run.directCommand}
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
