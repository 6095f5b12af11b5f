// The list of chats: one entry per chat (title, preview, time) that selects it, with a
// delete button beside it.
import { Trash2 } from "lucide-preact";
import type { ChatSessionSummary } from "./convert";
import { historyTime } from "./historyTime";

interface ChatHistoryListProps {
  sessions: ChatSessionSummary[];
  activeId: string | null;
  onSelect: (id: string) => void;
  onDelete: (id: string) => void;
  showHeader?: boolean;
}

export function ChatHistoryList({ sessions, activeId, onSelect, onDelete, showHeader = true }: ChatHistoryListProps) {
  return (
    <div class="chat-history-panel">
      {showHeader && <div class="chat-history-header">Chats</div>}
      <ul class="chat-history-list">
        {sessions.length === 0 && <li class="chat-history-empty">No chats yet</li>}
        {sessions.map((s) => (
          <li key={s.id} class="chat-history-row">
            <button
              type="button"
              class={`chat-history-item${s.id === activeId ? " active" : ""}`}
              aria-current={s.id === activeId ? "true" : undefined}
              onClick={() => onSelect(s.id)}
            >
              <span class="chat-history-title">{s.title}</span>
              {s.preview && <span class="chat-history-preview">{s.preview}</span>}
              <span class="chat-history-time">{historyTime(s.updated_at)}</span>
            </button>
            <button
              type="button"
              class="chat-history-delete"
              title="Delete chat"
              aria-label={`Delete ${s.title}`}
              onClick={() => onDelete(s.id)}
            >
              <Trash2 size={14} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
