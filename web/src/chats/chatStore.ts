// The chat store's client: one back-end command per operation; sessions come back in the
// chat view's form. The start's listing brings the active chat along (one round trip).
import { invoke } from "../common/ipc/bridge";
import type { ChatViewMessage } from "../common/messages";
import { sessionToView, viewToStored, type ViewSession } from "./convert";

export const getChatStore = () => invoke("get_chat_store");
export const getChatStoreWithActive = async () => {
  const { active, ...state } = await invoke("get_chat_store", { withActive: true });
  return { ...state, active: active ? sessionToView(active) : null };
};
export const loadChatSession = async (id: string): Promise<ViewSession> =>
  sessionToView(await invoke("load_chat_session", { id }));
export const createChatSession = async (): Promise<ViewSession> =>
  sessionToView(await invoke("create_chat_session"));
export const saveChatSession = (id: string, messages: ChatViewMessage[]) =>
  invoke("save_chat_session", { id, messages: messages.map(viewToStored) });
export const deleteChatSession = async (id: string): Promise<ViewSession> =>
  sessionToView(await invoke("delete_chat_session", { id }));
export const setActiveChatSession = (id: string) => invoke("set_active_chat_session", { id });
export const setAsideChatStore = () => invoke("set_aside_chat_store");
