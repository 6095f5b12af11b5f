// The scrolling list of the chat: the welcome state, the messages and, while a request is
// in progress, the thinking message with its Stop button and the live terminal.
import { LoaderCircle } from "lucide-preact";
import { memo } from "../common/memo";
import type { RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useLatest } from "../common/useLatest";
import { ErrorBanner } from "../common/ErrorBanner";
import { LiveTerminal } from "../terminal/LiveTerminal";
import { ShellCommandBlock } from "../terminal/ShellCommandBlock";
import type { ChatViewMessage } from "../common/messages";
import {
  findText,
  groupCount,
  groupHeight,
  estimateScale,
  GROUP_SIZE,
  newGroupSizes,
  nextSpan,
  openingSpan,
  spanAround,
  type GroupBox,
  type GroupSizes,
  type Span,
} from "./messageWindow";
import { useThinkingText, type ThinkingText } from "./thinkingText";

function AttachmentPills({ m }: { m: ChatViewMessage }) {
  if (!m.attachments?.length) return null;
  return (
    <div class="attachment-pills">
      {m.attachments.map((a) => (
        <span key={a.id} class="attachment-pill" title={a.name}>
          {a.kind === "image" ? "🖼" : "📎"} {a.name}
        </span>
      ))}
    </div>
  );
}

function MessageBody({ m }: { m: ChatViewMessage }) {
  if (m.errorPayload) return <ErrorBanner payload={m.errorPayload} />;
  if (m.commandExecuted && m.commandResult) return <ShellCommandBlock command={m.commandExecuted} result={m.commandResult} />;
  return <div class="msg-text">{m.text}</div>;
}

const Message = memo(function Message({ m, index }: { m: ChatViewMessage; index: number }) {
  return (
    <div class={`msg ${m.role}`} data-index={index}>
      <div class="msg-header">{m.role === "user" ? "You" : "Tavrin 🍄"}</div>
      <AttachmentPills m={m} />
      <MessageBody m={m} />
    </div>
  );
});

interface MessagesProps {
  messages: ChatViewMessage[];
  chatKey: string;
  showWelcome: boolean;
}

interface GroupProps {
  messages: ChatViewMessage[];
  chatKey: string;
  group: number;
  skipGreeting: boolean;
}

const bounds = (g: number, messages: ChatViewMessage[]) => [g * GROUP_SIZE, Math.min(messages.length, (g + 1) * GROUP_SIZE)];

type FarProps = GroupProps & { height: number; findable: boolean };

const sameGroup = (a: GroupProps & Partial<FarProps>, b: GroupProps & Partial<FarProps>) => {
  if (a.chatKey !== b.chatKey || a.group !== b.group || a.skipGreeting !== b.skipGreeting || a.height !== b.height || a.findable !== b.findable)
    return false;
  const [from, to] = bounds(a.group, a.messages);
  if (bounds(b.group, b.messages)[1] !== to) return false;
  for (let i = from; i < to; i++) if (a.messages[i] !== b.messages[i]) return false;
  return true;
};

const MessageGroup = memo(function MessageGroup({ messages, chatKey, group, skipGreeting }: GroupProps) {
  const items = [];
  const [from, to] = bounds(group, messages);
  for (let i = from; i < to; i++) {
    const m = messages[i];
    if (!(skipGreeting && i === 0 && m.role !== "user")) items.push(<Message key={`${chatKey}-${i}`} m={m} index={i} />);
  }
  return (
    <div class="msg-group" data-group={group}>
      {items}
    </div>
  );
}, sameGroup);

// Set as an attribute: the property takes only true or false in some engines.
const untilFound = (el: HTMLElement | null) => el?.setAttribute("hidden", "until-found");

/** A group out of the page: a box as high as the group, with its text for the find (once
 *  the chat has been drawn: an open shows the chat first). */
const FarGroup = memo(function FarGroup({ messages, group, skipGreeting, height, findable }: FarProps) {
  const items = [];
  const [from, to] = bounds(group, messages);
  for (let i = from; i < to; i++) {
    if (skipGreeting && i === 0 && messages[i].role !== "user") continue;
    items.push(
      <div key={i} ref={untilFound} class="msg-far-text" data-index={i}>
        {findText(messages[i])}
      </div>,
    );
  }
  return (
    <div class="msg-far" data-group={group} style={{ height: `${height}px` }}>
      {findable && <div ref={untilFound}>{items}</div>}
    </div>
  );
}, sameGroup);

interface ListWindowProps extends MessagesProps {
  scroller: RefObject<HTMLDivElement>;
  /** The list leaves its end for a message the find brought in. */
  onLeaveEnd: () => void;
}

/** How long after a chat opens its far messages' text is put in for the find. */
const FIND_TEXT_AFTER_MS = 150;

const clampSpan = (s: Span, count: number): Span => ({ from: Math.min(s.from, count), to: Math.min(s.to, count) });

function groupBoxes(el: HTMLElement): GroupBox[] {
  const base = el.getBoundingClientRect().top - el.scrollTop;
  const boxes: GroupBox[] = [];
  for (const child of Array.from(el.children) as HTMLElement[]) {
    const g = child.dataset.group;
    if (g === undefined) continue;
    const r = child.getBoundingClientRect();
    boxes.push({ group: Number(g), top: r.top - base, height: r.height });
  }
  return boxes;
}

/** The group of a node in the list, or -1. */
function groupOfNode(el: HTMLElement, node: Node | null): number {
  const at = node instanceof Element ? node : node?.parentElement;
  const box = at?.closest<HTMLElement>("[data-group]");
  return box && el.contains(box) ? Number(box.dataset.group) : -1;
}

/** The messages alone, so that typing and the thinking text leave them unrendered. The
 *  groups near the visible part are drawn, the others are boxes (see messageWindow). */
const Messages = memo(function Messages({ messages, chatKey, showWelcome, scroller, onLeaveEnd }: ListWindowProps) {
  const count = groupCount(messages.length);
  const [shown, setShown] = useState(() => openingSpan(messages.length));
  // The groups a selection spans stay drawn while it lasts, so that it is copied whole.
  const [hold, setHold] = useState<Span | null>(null);
  // A message the find matched: brought into the page and into view.
  const [hit, setHit] = useState<{ index: number } | null>(null);
  const sizes = useRef<GroupSizes>(newGroupSizes());
  // Where the first visible group was before the drawn span changed: after the change the
  // list is scrolled so that it stays where it was on screen.
  const anchor = useRef<{ group: number; top: number } | null>(null);
  const span = clampSpan(shown, count);
  const [findable, setFindable] = useState(false);
  useEffect(() => {
    const later = setTimeout(() => setFindable(true), FIND_TEXT_AFTER_MS);
    return () => clearTimeout(later);
  }, []);
  const live = useLatest({ span, messages, onLeaveEnd });
  // Observes the drawn groups' sizes, once the observer is up.
  const observeGroups = useRef<(root: HTMLElement) => void>(() => undefined);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let frame = 0;
    const look = () => {
      frame = 0;
      const { span } = live.current;
      const boxes = groupBoxes(el);
      const next = nextSpan(span, boxes, el.scrollTop, el.clientHeight);
      if (!next) return;
      const first = boxes.find((b) => b.top + b.height > el.scrollTop);
      anchor.current = first ? { group: first.group, top: first.top - el.scrollTop } : null;
      setShown(next);
    };
    const scrolled = () => {
      if (!frame) frame = requestAnimationFrame(look);
    };
    const measured = new ResizeObserver((entries) => {
      for (const e of entries) {
        const box = e.target as HTMLElement;
        if (!box.isConnected || !box.classList.contains("msg-group")) continue;
        sizes.current.measured.set(Number(box.dataset.group), e.borderBoxSize?.[0]?.blockSize ?? box.getBoundingClientRect().height);
      }
    });
    observeGroups.current = (root) => {
      for (const box of Array.from(root.querySelectorAll<HTMLElement>(":scope > .msg-group"))) measured.observe(box);
    };
    observeGroups.current(el);
    const selected = () => {
      const sel = document.getSelection();
      if (!sel || sel.isCollapsed || sel.rangeCount === 0) {
        setHold((h) => (h ? null : h));
        return;
      }
      const a = groupOfNode(el, sel.anchorNode);
      const b = groupOfNode(el, sel.focusNode);
      if (a < 0 && b < 0) return;
      const from = Math.min(...[a, b].filter((g) => g >= 0));
      const to = Math.max(a, b) + 1;
      setHold((h) => (h && h.from === from && h.to === to ? h : { from, to }));
    };
    const found = (e: Event) => {
      const index = Number((e.target as HTMLElement).dataset?.index);
      if (!Number.isInteger(index)) return;
      const { messages, onLeaveEnd } = live.current;
      onLeaveEnd();
      setShown(spanAround(index, messages.length));
      setHit({ index });
    };
    el.addEventListener("scroll", scrolled, { passive: true });
    el.addEventListener("beforematch", found);
    document.addEventListener("selectionchange", selected);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      observeGroups.current = () => undefined;
      measured.disconnect();
      el.removeEventListener("scroll", scrolled);
      el.removeEventListener("beforematch", found);
      document.removeEventListener("selectionchange", selected);
    };
  }, []);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    observeGroups.current(el);
    const a = anchor.current;
    anchor.current = null;
    if (a) {
      const box = el.querySelector<HTMLElement>(`:scope > [data-group="${a.group}"]`);
      if (box) {
        const top = box.getBoundingClientRect().top - el.getBoundingClientRect().top;
        if (Math.abs(top - a.top) >= 1) el.scrollTop += top - a.top;
      }
    }
  });
  useLayoutEffect(() => {
    if (!hit) return;
    scroller.current?.querySelector<HTMLElement>(`.msg[data-index="${hit.index}"]`)?.scrollIntoView({ block: "center" });
  }, [hit]);

  const scale = estimateScale(sizes.current, messages);
  const groups = [];
  for (let g = 0; g < count; g++) {
    // The last group is always drawn, so that the end of the list is its real end.
    const drawn = g === count - 1 || (g >= span.from && g < span.to) || (hold !== null && g >= hold.from && g < hold.to);
    groups.push(
      drawn ? (
        <MessageGroup key={`${chatKey}-g${g}`} messages={messages} chatKey={chatKey} group={g} skipGreeting={showWelcome} />
      ) : (
        <FarGroup
          key={`${chatKey}-f${g}`}
          messages={messages}
          chatKey={chatKey}
          group={g}
          skipGreeting={showWelcome}
          height={groupHeight(sizes.current, messages, g, scale)}
          findable={findable}
        />
      ),
    );
  }
  return (
    <>
      {showWelcome && (
        <div class="chat-empty-state">
          <h2 class="chat-welcome">Welcome!</h2>
          <p class="chat-welcome-sub">What adventure should we start?</p>
        </div>
      )}
      {groups}
    </>
  );
});

function ThinkingMessage({ thinking, onStop }: { thinking: ThinkingText; onStop: () => void }) {
  const text = useThinkingText(thinking, (t) => t);
  return (
    <div class="msg assistant thinking" aria-busy="true">
      <div class="msg-header thinking-header">
        {/* The turn is on an element of its own, not on the icon: a transform animated on an
            SVG element is restyled and repainted by the page every frame, one on a box is
            left to the compositor. */}
        <span class="spinning thinking-spinner" aria-hidden="true">
          <LoaderCircle size={14} />
        </span>
        <span>Thinking</span>
        <button type="button" class="btn secondary" onClick={onStop}>
          Stop
        </button>
      </div>
      {text && (
        <div class="thinking-text">
          <span>{text}</span>
        </div>
      )}
      <LiveTerminal active streaming />
    </div>
  );
}

export interface MessageListProps extends MessagesProps {
  isThinking: boolean;
  thinking: ThinkingText;
  onStop: () => void;
}

/** How near the end a list counts as at its end, in pixels. */
const NEAR_END_PX = 48;
/** When a smooth scroll to the end has surely ended; a list that moved meanwhile is put
 *  at its end then. */
const SETTLE_MS = 450;

export const MessageList = memo(function MessageList(props: MessageListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const shownChat = useRef<string | null>(null);
  // The list follows its end until the user scrolls away from it.
  const pinned = useRef(true);
  const byUser = useRef(false);
  const settle = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A scroll to the end asked for by a render, made once the page has laid the render out
  // (in the resize observer's call, which comes after the layout): reading the list's
  // height in the render itself would force a layout of the whole chat there and then.
  const wanted = useRef<ScrollBehavior | null>(null);
  const nudge = useRef<() => void>(() => undefined);
  const { messages, chatKey, isThinking } = props;
  const leaveEnd = useRef(() => {
    pinned.current = false;
    wanted.current = null;
  }).current;
  const jumpToEnd = () => {
    const el = scroller.current;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight > 1) el.scrollTo({ top: el.scrollHeight, behavior: "auto" });
  };
  const scrollToEnd = (behavior: ScrollBehavior) => {
    const el = scroller.current;
    if (!el) return;
    el.scrollTo({ top: el.scrollHeight, behavior });
    // Messages laid out only once in view, and the composer resizing after a submit, can
    // move the end while the scroll runs.
    if (settle.current) clearTimeout(settle.current);
    settle.current = setTimeout(() => {
      settle.current = null;
      if (pinned.current) jumpToEnd();
    }, SETTLE_MS);
  };
  const toEnd = (smooth: boolean) => {
    pinned.current = true;
    byUser.current = false;
    // A jump asked for in the same frame wins over a smooth scroll.
    wanted.current = smooth && wanted.current !== "auto" ? "smooth" : "auto";
    nudge.current();
  };
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const user = () => {
      byUser.current = true;
    };
    const scrolled = () => {
      if (byUser.current) pinned.current = el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_END_PX;
    };
    // After each layout that changed the size of the list's box or of anything in it: the
    // scroll a render asked for, else a pinned list stays at its end.
    const sizes = new ResizeObserver(() => {
      const behavior = wanted.current;
      wanted.current = null;
      if (behavior) scrollToEnd(behavior);
      else if (pinned.current && !settle.current) jumpToEnd();
    });
    sizes.observe(el);
    for (const child of Array.from(el.children)) sizes.observe(child);
    const follow = new MutationObserver((changes) => {
      for (const c of changes) {
        c.removedNodes.forEach((n) => n instanceof Element && sizes.unobserve(n));
        c.addedNodes.forEach((n) => n instanceof Element && sizes.observe(n));
      }
    });
    follow.observe(el, { childList: true });
    // Observing the box anew makes the observer report it after the next layout.
    nudge.current = () => {
      sizes.unobserve(el);
      sizes.observe(el);
    };
    const events = ["wheel", "touchstart", "keydown", "mousedown"] as const;
    events.forEach((e) => el.addEventListener(e, user, { passive: true }));
    el.addEventListener("scroll", scrolled, { passive: true });
    return () => {
      nudge.current = () => undefined;
      sizes.disconnect();
      follow.disconnect();
      events.forEach((e) => el.removeEventListener(e, user));
      el.removeEventListener("scroll", scrolled);
      if (settle.current) clearTimeout(settle.current);
    };
  }, []);
  // Keep the newest line in view: smoothly for a new message, at once when another chat
  // comes up or while the thinking text streams.
  useLayoutEffect(() => {
    const jump = shownChat.current !== chatKey;
    shownChat.current = chatKey;
    toEnd(!jump);
  }, [messages, chatKey, isThinking]);
  // The thinking text's box grows up to four lines, then stays; only then can the end move.
  const thinkingLines = useThinkingText(props.thinking, (t) => Math.min(4, t.split("\n").length));
  useLayoutEffect(() => toEnd(false), [thinkingLines]);
  return (
    <div ref={scroller} class="chat-scroll">
      {/* Drawn anew for another chat: it opens at its end, with none of the last one's sizes. */}
      <Messages key={chatKey} messages={messages} chatKey={chatKey} showWelcome={props.showWelcome} scroller={scroller} onLeaveEnd={leaveEnd} />
      {isThinking && <ThinkingMessage thinking={props.thinking} onStop={props.onStop} />}
    </div>
  );
});
