// The chat sessions of the page: the active chat's messages, the list of chats, and the
// operations on them (start, select, delete, save). The active chat is saved 600 ms after
// it stops changing, and before the page leaves it for another chat; a chat is only saved
// when its messages differ from what was last loaded or saved, so looking at a chat leaves
// its time and its place in the list alone. When the store cannot be read, its error is
// kept as `storeFault` (nothing is saved meanwhile) until the damaged file is set aside
// and a new store started, which keeps what the user wrote in the meantime. A start asks for
// the list and the active chat in one call.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { removeStagedAttachments } from "../attachments/attachmentClient";
import { greetingMessages, type ChatViewMessage } from "../common/messages";
import { errorMessageText, parseErrorPayload } from "../common/ipc/errors";
import type { AgentErrorPayload, ChatAttachment, ChatSessionSummary } from "../common/ipc/types";
import * as store from "./chatStore";
import { storedFingerprint, type ViewSession } from "./convert";

export const AUTOSAVE_DELAY_MS = 600;

export interface ChatSessions {
  messages: ChatViewMessage[];
  setMessages: (next: ChatViewMessage[] | ((prev: ChatViewMessage[]) => ChatViewMessage[])) => void;
  activeSessionId: string | null;
  /** The active chat's id as of now, also between a switch and the next render. */
  activeIdNow: () => string | null;
  chatSessions: ChatSessionSummary[];
  hasUserMessages: boolean;
  /** The first read of the store has ended (the active chat is shown, or the fault kept);
   *  until then the chat view shows neither the welcome nor a message. */
  loaded: boolean;
  initChatStore: () => Promise<void>;
  refreshChatSessionList: () => Promise<void>;
  persistCurrentChat: (messages: ChatViewMessage[]) => Promise<void>;
  handleNewChat: (pending: ChatAttachment[], clear: () => void) => Promise<void>;
  handleSelectChat: (id: string) => Promise<void>;
  handleDeleteChat: (id: string) => Promise<void>;
  /** Why the store could not be read; null while it works. */
  storeFault: AgentErrorPayload | null;
  /** Keeps the damaged store file under another name and starts a new store. */
  setAsideDamagedStore: () => Promise<void>;
}

/** A failure as a payload, also when it is a plain text. */
function faultOf(e: unknown): AgentErrorPayload {
  return parseErrorPayload(e) ?? { code: "fs", message: errorMessageText(e) };
}

/** The list with the summary first, newest first. */
export function withSummary(list: ChatSessionSummary[], summary: ChatSessionSummary): ChatSessionSummary[] {
  return [summary, ...list.filter((s) => s.id !== summary.id)].sort((a, b) => b.updated_at - a.updated_at);
}

export function useChatSessions({ prefsLoaded, isThinking }: { prefsLoaded: boolean; isThinking: boolean }): ChatSessions {
  const [messages, setMessagesState] = useState<ChatViewMessage[]>(greetingMessages);
  const [activeSessionId, setActiveId] = useState<string | null>(null);
  const [chatSessions, setChatSessions] = useState<ChatSessionSummary[]>([]);
  const [storeFault, setStoreFault] = useState<AgentErrorPayload | null>(null);
  const [loaded, setLoaded] = useState(false);
  const messagesRef = useRef(messages);
  const activeRef = useRef<string | null>(null);
  // What the store holds of the active chat, as last loaded or saved.
  const stored = useRef<{ id: string | null; fingerprint: string }>({ id: null, fingerprint: "" });

  const activeIdNow = useCallback(() => activeRef.current, []);

  const setMessages = useCallback<ChatSessions["setMessages"]>((next) => {
    const value = typeof next === "function" ? next(messagesRef.current) : next;
    messagesRef.current = value;
    setMessagesState(value);
  }, []);

  const show = useCallback(
    (session: ViewSession) => {
      activeRef.current = session.id;
      stored.current = { id: session.id, fingerprint: storedFingerprint(session.messages) };
      setActiveId(session.id);
      setMessages(session.messages);
    },
    [setMessages],
  );

  const refreshChatSessionList = useCallback(async () => {
    const state = await store.getChatStore();
    setChatSessions(state.sessions);
  }, []);

  const initChatStore = useCallback(async () => {
    try {
      const state = await store.getChatStoreWithActive().catch((e: unknown) => {
        setStoreFault(faultOf(e));
        throw e;
      });
      setStoreFault(null);
      setChatSessions(state.sessions);
      // A chat the listing could not bring is asked for alone, which says why it failed.
      if (state.active_id) show(state.active ?? (await store.loadChatSession(state.active_id)));
    } finally {
      setLoaded(true);
    }
  }, [show]);

  const persistCurrentChat = useCallback(async (current: ChatViewMessage[]) => {
    const id = activeRef.current;
    if (!id) return;
    const fingerprint = storedFingerprint(current);
    if (stored.current.id === id && stored.current.fingerprint === fingerprint) return;
    const summary = await store.saveChatSession(id, current);
    if (activeRef.current === id) stored.current = { id, fingerprint };
    setChatSessions((list) => withSummary(list, summary));
  }, []);

  const handleNewChat = useCallback(
    async (pending: ChatAttachment[], clear: () => void) => {
      if (pending.length > 0) await removeStagedAttachments(pending.map((a) => a.path)).catch(() => undefined);
      clear();
      await persistCurrentChat(messagesRef.current);
      show(await store.createChatSession());
      await refreshChatSessionList();
    },
    [persistCurrentChat, show, refreshChatSessionList],
  );

  const handleSelectChat = useCallback(
    async (id: string) => {
      if (id === activeRef.current) return;
      await persistCurrentChat(messagesRef.current);
      await store.setActiveChatSession(id);
      show(await store.loadChatSession(id));
    },
    [persistCurrentChat, show],
  );

  const handleDeleteChat = useCallback(
    async (id: string) => {
      const wasActive = id === activeRef.current;
      if (wasActive) await persistCurrentChat(messagesRef.current);
      const next = await store.deleteChatSession(id);
      await refreshChatSessionList();
      if (wasActive) show(next);
    },
    [persistCurrentChat, refreshChatSessionList, show],
  );

  const setAsideDamagedStore = useCallback(async () => {
    try {
      await store.setAsideChatStore();
      const state = await store.getChatStore();
      setChatSessions(state.sessions);
      if (state.active_id) {
        const written = () => messagesRef.current.some((m) => m.role === "user");
        const fresh = written() ? null : await store.loadChatSession(state.active_id);
        if (fresh && !written()) {
          show(fresh);
        } else {
          // What was written while nothing could be saved, or while the new store's chat
          // was on its way, becomes that chat.
          activeRef.current = state.active_id;
          stored.current = { id: state.active_id, fingerprint: "" };
          setActiveId(state.active_id);
          await persistCurrentChat(messagesRef.current);
        }
      }
      // Only once the new store's chat is in place: a message sent before then would go
      // into a chat about to be replaced by the one loaded.
      setStoreFault(null);
    } catch (e) {
      setStoreFault(faultOf(e));
    }
  }, [show, persistCurrentChat]);

  useEffect(() => {
    if (!prefsLoaded || !activeSessionId || isThinking) return;
    const timer = window.setTimeout(() => {
      persistCurrentChat(messagesRef.current).catch((e) => console.error("Autosave failed:", e));
    }, AUTOSAVE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [messages, activeSessionId, isThinking, prefsLoaded, persistCurrentChat]);

  return {
    messages,
    setMessages,
    activeSessionId,
    activeIdNow,
    chatSessions,
    hasUserMessages: messages.some((m) => m.role === "user"),
    loaded,
    initChatStore,
    refreshChatSessionList,
    persistCurrentChat,
    handleNewChat,
    handleSelectChat,
    handleDeleteChat,
    storeFault,
    setAsideDamagedStore,
  };
}
