// The scrolling list of the chat: the welcome state, the messages and, while a request is
// in progress, the thinking message with its Stop button and the live terminal.
import { LoaderCircle } from "lucide-preact";
import { memo } from "preact/compat";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { ErrorBanner } from "../common/ErrorBanner";
import { LiveTerminal } from "../terminal/LiveTerminal";
import { ShellCommandBlock } from "../terminal/ShellCommandBlock";
import type { ChatViewMessage } from "../common/messages";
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

const Message = memo(function Message({ m }: { m: ChatViewMessage }) {
  return (
    <div class={`msg ${m.role}`}>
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

/** A chat opens with its newest messages; older ones are added as the list is scrolled
 *  up towards them, so that a long chat shows at once. */
export const FIRST_SHOWN = 60;
export const MORE_SHOWN = 120;

/** Messages are laid out in groups of this many: the browser skips the layout of a group
 *  out of view, and follows a few dozen groups at scroll time instead of a thousand
 *  messages. Groups are cut by position in the chat, so a new message joins the last one. */
export const GROUP_SIZE = 20;

interface GroupProps {
  messages: ChatViewMessage[];
  chatKey: string;
  from: number;
  to: number;
  skipGreeting: boolean;
  latest: boolean;
}

const sameGroup = (a: GroupProps, b: GroupProps) => {
  if (a.chatKey !== b.chatKey || a.from !== b.from || a.to !== b.to || a.skipGreeting !== b.skipGreeting || a.latest !== b.latest) return false;
  for (let i = a.from; i < a.to; i++) if (a.messages[i] !== b.messages[i]) return false;
  return true;
};

const MessageGroup = memo(function MessageGroup({ messages, chatKey, from, to, skipGreeting, latest }: GroupProps) {
  const items = [];
  for (let i = from; i < to; i++) {
    const m = messages[i];
    if (!(skipGreeting && i === 0 && m.role !== "user")) items.push(<Message key={`${chatKey}-${i}`} m={m} />);
  }
  return <div class={latest ? "msg-group latest" : "msg-group"}>{items}</div>;
}, sameGroup);

/** The messages alone, so that typing and the thinking text leave them unrendered. */
const Messages = memo(function Messages({ messages, chatKey, showWelcome }: MessagesProps) {
  const [shown, setShown] = useState({ chatKey, count: FIRST_SHOWN });
  const count = shown.chatKey === chatKey ? shown.count : FIRST_SHOWN;
  const from = Math.max(0, messages.length - count);
  const older = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = older.current;
    if (!el) return;
    // The browser keeps the visible messages in place while older ones are put above them.
    const watch = new IntersectionObserver((seen) => {
      if (seen.some((e) => e.isIntersecting)) setShown({ chatKey, count: count + MORE_SHOWN });
    }, { rootMargin: "600px 0px 0px 0px" });
    watch.observe(el);
    return () => watch.disconnect();
  }, [chatKey, count, from]);
  const groups = [];
  for (let g = Math.floor(from / GROUP_SIZE) * GROUP_SIZE; g < messages.length; g += GROUP_SIZE) {
    const to = Math.min(messages.length, g + GROUP_SIZE);
    groups.push(
      <MessageGroup
        key={`${chatKey}-g${g}`}
        messages={messages}
        chatKey={chatKey}
        from={Math.max(from, g)}
        to={to}
        skipGreeting={showWelcome}
        latest={to === messages.length}
      />,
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
      {from > 0 && <div ref={older} class="chat-older" aria-hidden="true" />}
      {groups}
    </>
  );
});

function ThinkingMessage({ thinking, onStop }: { thinking: ThinkingText; onStop: () => void }) {
  const text = useThinkingText(thinking, (t) => t);
  return (
    <div class="msg assistant thinking" aria-busy="true">
      <div class="msg-header thinking-header">
        <LoaderCircle size={14} class="spinning" aria-hidden="true" />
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
      <Messages messages={messages} chatKey={chatKey} showWelcome={props.showWelcome} />
      {isThinking && <ThinkingMessage thinking={props.thinking} onStop={props.onStop} />}
    </div>
  );
});
