// An in-memory chat store behind the six chat-store commands, with a clock the test moves.
import type { ChatSession, StoredChatMessage } from "../../src/common/ipc/types";
import type { Handlers } from "./fakeBridge";

export const WELCOME = "Hey — I'm Tavrin 🦙 welcome";

export function fakeChatStore(initial: ChatSession[] = [], activeId: string | null = null) {
  const sessions = initial.map((s) => structuredClone(s));
  let active = activeId;
  let clock = 1_000_000;
  const find = (id: unknown) => {
    const s = sessions.find((x) => x.id === id);
    if (!s) throw new Error('{"code":"fs","message":"Chat session not found."}');
    return s;
  };
  const summary = (s: ChatSession) => ({
    id: s.id,
    title: s.title,
    updated_at: s.updated_at,
    preview: s.messages.at(-1)?.text ?? "",
  });
  const handlers = {
    get_chat_store: (a: { withActive?: boolean | null } = {}) => {
      const list = [...sessions].sort((x, y) => y.updated_at - x.updated_at).map(summary);
      const whole = a.withActive ? sessions.find((s) => s.id === active) : undefined;
      return { active_id: active, sessions: list, ...(whole ? { active: structuredClone(whole) } : {}) };
    },
    load_chat_session: (a) => structuredClone(find(a.id)),
    create_chat_session: () => {
      const now = ++clock;
      const s: ChatSession = { id: `chat-${now}`, title: "New chat", created_at: now, updated_at: now, messages: [{ role: "assistant", text: WELCOME }] };
      sessions.push(s);
      active = s.id;
      return structuredClone(s);
    },
    save_chat_session: (a) => {
      const s = find(a.id);
      s.messages = structuredClone(a.messages as StoredChatMessage[]);
      s.updated_at = ++clock;
      return summary(s);
    },
    delete_chat_session: (a) => {
      find(a.id);
      sessions.splice(sessions.findIndex((x) => x.id === a.id), 1);
      if (active === a.id) active = sessions.at(-1)?.id ?? null;
      return structuredClone(find(active));
    },
    set_active_chat_session: (a) => {
      find(a.id);
      active = a.id as string;
      return null;
    },
  } satisfies Handlers;
  return { handlers, sessions, active: () => active };
}

export function session(id: string, updated: number, messages: StoredChatMessage[]): ChatSession {
  return { id, title: id, created_at: updated, updated_at: updated, messages };
}
