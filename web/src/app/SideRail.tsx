// The chats pane: the brand, the list of chats with New chat and Collapse, the knowledge
// button and a resizer. It can be collapsed to icons (always so in panel mode), resized
// by its inner edge, and moved to the other side by dragging its header strip 100 px or
// more toward it. Collapsed state, side and width are kept in local storage. In panel mode,
// where the pane is always collapsed, Expand switches to the floating window with the
// pane expanded.
import { BookOpen, GripVertical, PanelLeftClose, PanelLeftOpen, PanelRightClose, PanelRightOpen, SquarePen } from "lucide-preact";
import { memo } from "../common/memo";
import { useEffect, useRef, useState } from "preact/hooks";
import { Logo } from "../common/Logo";
import { setWindowMode } from "./windowMode";
import { StudioLink } from "../common/StudioLink";
import { ChatHistoryList } from "../chats/ChatHistoryList";
import { IconButton } from "../common/IconButton";
import type { ChatSessionSummary, WindowDisplayMode } from "../common/ipc/types";
import { clampSidebarWidth, KEYS, readFlag, readSidebarWidth, writeFlag, writeKey, type SidebarSide } from "../common/storageKeys";
import { useLatest } from "../common/useLatest";

export const COLLAPSED_WIDTH = 52;
export const SIDE_MOVE_DISTANCE = 100;

interface SideRailProps {
  side: SidebarSide;
  onSideChange: (side: SidebarSide) => void;
  mode: WindowDisplayMode;
  /** Covered by a pane (settings, knowledge): neither keys nor clicks reach it. */
  inert?: boolean;
  onModeChange: (mode: WindowDisplayMode) => void;
  sessions: ChatSessionSummary[];
  activeId: string | null;
  onSelect: (id: string) => void;
  onDelete: (id: string) => void;
  onNewChat: () => void;
  knowledgeOpen: boolean;
  onOpenKnowledge: () => void;
}

/** The side a header drag ends on: a left pane moved right by 100 px or more goes right,
 *  a right pane moved left by 100 px or more goes left. */
export function sideAfterDrag(side: SidebarSide, dx: number): SidebarSide {
  if (side === "left" && dx >= SIDE_MOVE_DISTANCE) return "right";
  if (side === "right" && -dx >= SIDE_MOVE_DISTANCE) return "left";
  return side;
}

/** The pane width for a pointer at `x`: its distance from the pane's window edge. */
export function widthForPointer(side: SidebarSide, x: number, windowWidth: number): number {
  return clampSidebarWidth(side === "left" ? x : windowWidth - x);
}

function Brand() {
  return (
    <div class="side-rail-brand" title="Tavrin Studio">
      <Logo size="md" />
      <StudioLink />
    </div>
  );
}

/** Memoised: the frame renders again as the thinking text streams, and the chat list's
 *  times need not be worked out again each time. */
export const SideRail = memo(function SideRail(p: SideRailProps) {
  const [storedCollapsed, setStoredCollapsed] = useState(() => readFlag(KEYS.sidebarCollapsed));
  const [width, setWidth] = useState(readSidebarWidth);
  const drag = useRef<{ kind: "resize" } | { kind: "move"; x: number } | null>(null);
  const sideRef = useLatest(p.side);
  const onSideChange = useLatest(p.onSideChange);

  const collapsed = storedCollapsed || p.mode === "panel";
  const shownWidth = collapsed ? COLLAPSED_WIDTH : width;

  const storeCollapsed = (next: boolean) => {
    setStoredCollapsed(next);
    writeFlag(KEYS.sidebarCollapsed, next);
  };
  const toggleCollapsed = () => storeCollapsed(!storedCollapsed);
  const expand = async () => {
    if (p.mode !== "panel") return storeCollapsed(false);
    try {
      await setWindowMode("floating");
      storeCollapsed(false);
      p.onModeChange("floating");
    } catch (e) {
      console.error("Window mode change failed:", e);
    }
  };

  useEffect(() => {
    const end = (e: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      document.body.style.cursor = "";
      document.body.style.userSelect = "";
      if (d.kind === "move") {
        const side = sideAfterDrag(sideRef.current, e.clientX - d.x);
        if (side !== sideRef.current) {
          writeKey(KEYS.sidebarSide, side);
          onSideChange.current(side);
        }
      }
    };
    const move = (e: PointerEvent) => {
      if (drag.current?.kind !== "resize") return;
      const w = widthForPointer(sideRef.current, e.clientX, window.innerWidth);
      setWidth(w);
      writeKey(KEYS.sidebarWidth, String(w));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
  }, []);

  const startResize = (e: PointerEvent) => {
    if (collapsed) return;
    e.preventDefault();
    drag.current = { kind: "resize" };
    document.body.style.cursor = "col-resize";
    document.body.style.userSelect = "none";
  };
  const startMove = (e: PointerEvent) => {
    if (collapsed || e.button !== 0) return;
    drag.current = { kind: "move", x: e.clientX };
  };
  const noMove = (e: PointerEvent) => e.stopPropagation();

  const CollapseIcon = p.side === "left" ? PanelLeftClose : PanelRightClose;
  const ExpandIcon = p.side === "left" ? PanelLeftOpen : PanelRightOpen;
  const classes = `side-rail rail-${p.side}${collapsed ? " collapsed" : ""}`;
  const size = { width: `${shownWidth}px`, minWidth: `${shownWidth}px`, maxWidth: `${shownWidth}px` };

  if (collapsed) {
    return (
      <aside class={classes} style={size} data-side={p.side} aria-label="Chats" inert={p.inert}>
        <Brand />
        <div class="side-rail-icons">
          <IconButton icon={SquarePen} size={18} class="rail-icon-btn" label="New chat" onClick={p.onNewChat} />
          <IconButton
            icon={BookOpen}
            size={18}
            class="rail-icon-btn"
            label="Knowledge and skills"
            title="Knowledge & skills"
            pressed={p.knowledgeOpen}
            onClick={p.onOpenKnowledge}
          />
          <IconButton icon={ExpandIcon} size={18} class="rail-icon-btn" label="Expand chats pane" onClick={() => void expand()} />
        </div>
      </aside>
    );
  }

  return (
    <aside class={classes} style={size} data-side={p.side} aria-label="Chats" inert={p.inert}>
      <Brand />
      <div class="side-rail-header" title="Drag toward the other side to move this pane" onPointerDown={startMove}>
        <GripVertical size={14} class="side-rail-grip" aria-hidden="true" />
        <span class="side-rail-title">Chats</span>
        <IconButton icon={SquarePen} size={16} class="icon-btn side-rail-new" label="New chat" onPointerDown={noMove} onClick={p.onNewChat} />
        <IconButton
          icon={CollapseIcon}
          size={16}
          class="icon-btn"
          label="Collapse chats pane"
          title="Collapse pane"
          onPointerDown={noMove}
          onClick={toggleCollapsed}
        />
      </div>
      <ChatHistoryList
        sessions={p.sessions}
        activeId={p.activeId}
        onSelect={p.onSelect}
        onDelete={p.onDelete}
        showHeader={false}
      />
      <button
        type="button"
        class={`side-rail-knowledge${p.knowledgeOpen ? " active" : ""}`}
        aria-pressed={p.knowledgeOpen}
        onClick={p.onOpenKnowledge}
      >
        <BookOpen size={16} aria-hidden="true" />
        Knowledge &amp; skills
      </button>
      <div
        class="side-rail-resizer"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize chats pane"
        title="Drag to resize"
        onPointerDown={startResize}
      />
    </aside>
  );
});
