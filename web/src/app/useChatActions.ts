// The frame's operations on the chats, from the chats pane, the shortcuts and the menu:
// each leaves the panes over the chat, and a new chat also takes the composer's draft away
// (its staged attachments are removed). The operations stay the same across renders.
import type { MutableRef } from "preact/hooks";
import { useCallback } from "preact/hooks";
import type { ComposerDraft } from "../chat/ChatView";
import type { ChatSessions } from "../chats/useChatSessions";
import { useLatest } from "../common/useLatest";

export interface ChatActions {
  newChat: () => void;
  selectChat: (id: string) => void;
  deleteChat: (id: string) => void;
}

export function useChatActions(chats: ChatSessions, closeSidePanes: () => void, draft: MutableRef<ComposerDraft>): ChatActions {
  const latest = useLatest(chats);
  const newChat = useCallback(() => {
    const pending = draft.current.attachments();
    closeSidePanes();
    latest.current.handleNewChat(pending, () => draft.current.clear()).catch((e) => console.error("New chat failed:", e));
  }, [closeSidePanes, draft, latest]);
  const selectChat = useCallback(
    (id: string) => {
      closeSidePanes();
      latest.current.handleSelectChat(id).catch((e) => console.error("Selecting the chat failed:", e));
    },
    [closeSidePanes, latest],
  );
  const deleteChat = useCallback(
    (id: string) => {
      latest.current.handleDeleteChat(id).catch((e) => console.error("Deleting the chat failed:", e));
    },
    [latest],
  );
  return { newChat, selectChat, deleteChat };
}
