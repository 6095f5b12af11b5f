// The list of chats: one entry per chat (title, preview, time) that selects it, with a
// delete button beside it. The list is windowed: every row has the same height, the list
// is as tall as all rows together (so the scroll bar is honest), and only the rows within
// the visible part, a few more on either side and the row holding the keyboard focus are
// in the page. Tabbing onto the last row drawn scrolls it into view, which draws the next.
import { Trash2 } from "lucide-preact";
import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";
import { historyTime } from "./historyTime";
import type { ChatSessionSummary } from "../common/ipc/types";

interface ChatHistoryListProps {
  sessions: ChatSessionSummary[];
  activeId: string | null;
  onSelect: (id: string) => void;
  onDelete: (id: string) => void;
  showHeader?: boolean;
}

/** Space between two rows, as in the style sheet. */
const ROW_GAP = 2;
/** Row height and visible height used until the page has laid the list out. */
const FALLBACK_ROW = 54;
const FALLBACK_VIEW = 900;
/** Rows drawn beyond each end of the visible part. */
const OVERSCAN = 8;

/** The positions to draw: those from `scrollTop` over `view` pixels, widened by the
 *  overscan (a scroll offset past the end counts as the end), plus `keep` (the focused row) wherever it is; in list order. */
export function windowRows(count: number, pitch: number, scrollTop: number, view: number, keep = -1): number[] {
  const top = Math.min(scrollTop, Math.max(0, count * pitch - view));
  const first = Math.max(0, Math.floor(top / pitch) - OVERSCAN);
  const end = Math.min(count, Math.ceil((top + view) / pitch) + OVERSCAN);
  const rows: number[] = [];
  if (keep >= 0 && keep < first) rows.push(keep);
  for (let i = first; i < end; i++) rows.push(i);
  if (keep >= end && keep < count) rows.push(keep);
  return rows;
}

export function ChatHistoryList({ sessions, activeId, onSelect, onDelete, showHeader = true }: ChatHistoryListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [view, setView] = useState(0);
  const [row, setRow] = useState(0);
  const [focusedId, setFocusedId] = useState<string | null>(null);

  // The visible height and one row's height, read from the laid-out page.
  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    setView(el.clientHeight);
    const li = el.querySelector<HTMLElement>(".chat-history-row");
    if (li && li.offsetHeight > 0) setRow(li.offsetHeight);
  }, []);
  useLayoutEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, [measure, sessions.length > 0]);

  const pitch = (row || FALLBACK_ROW) + ROW_GAP;
  const focused = focusedId === null ? -1 : sessions.findIndex((s) => s.id === focusedId);
  const rows = windowRows(sessions.length, pitch, scrollTop, view || FALLBACK_VIEW, focused);

  return (
    <div class="chat-history-panel">
      {showHeader && <div class="chat-history-header">Chats</div>}
      <div class="chat-history-scroll" ref={scroller} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
        <ul
          class="chat-history-list"
          style={sessions.length ? { height: `${sessions.length * pitch}px` } : undefined}
          onFocusIn={(e) => setFocusedId((e.target as HTMLElement).closest<HTMLElement>(".chat-history-row")?.dataset.id ?? null)}
          onFocusOut={(e) => {
            const next = e.relatedTarget as Node | null;
            if (!next || !e.currentTarget.contains(next)) setFocusedId(null);
          }}
        >
          {sessions.length === 0 && <li class="chat-history-empty">No chats yet</li>}
          {rows.map((i) => {
            const s = sessions[i];
            return (
              <li key={s.id} class="chat-history-row" data-id={s.id} aria-setsize={sessions.length} aria-posinset={i + 1} style={{ top: `${i * pitch}px` }}>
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
            );
          })}
        </ul>
      </div>
    </div>
  );
}
