// Which part of a long chat is in the page. Messages go in groups of GROUP_SIZE, cut by
// position in the chat; the groups near the visible part (and the last one, so that the
// end of the list is its real end) are drawn, every other group is a box of its measured
// height (or, never drawn yet, an estimate from its text, scaled by how the drawn groups
// came out), so the scrollbar spans the whole chat. A box still holds its messages' text,
// hidden until the browser's find matches it; the list then draws that message's group.
import type { ChatViewMessage } from "../common/messages";
import { STATE_LABELS, durationText } from "../terminal/ShellCommandBlock";
import { blockOutput, capOutput } from "../terminal/output";

export const GROUP_SIZE = 20;
/** A chat opens with the groups that hold its newest this many messages. */
export const FIRST_SHOWN = 60;

/** Groups `from` up to (not including) `to`. */
export interface Span {
  from: number;
  to: number;
}

export const groupCount = (messages: number) => Math.ceil(messages / GROUP_SIZE);
export const groupOf = (index: number) => Math.floor(index / GROUP_SIZE);

/** The groups drawn when a chat opens at its end. */
export function openingSpan(messages: number): Span {
  return { from: groupOf(Math.max(0, messages - FIRST_SHOWN)), to: groupCount(messages) };
}

/** A few groups around the one that holds message `index`. */
export function spanAround(index: number, messages: number): Span {
  const g = groupOf(index);
  return { from: Math.max(0, g - 1), to: Math.min(groupCount(messages), g + 2) };
}

/** A group's box: its top and height in the list's scrolled content. */
export interface GroupBox {
  group: number;
  top: number;
  height: number;
}

/** The groups whose boxes meet the band [lo, hi); null when none does. */
export function meeting(boxes: GroupBox[], lo: number, hi: number): Span | null {
  let from = -1;
  let to = -1;
  for (const b of boxes) {
    if (b.top + b.height < lo || b.top > hi) continue;
    if (from < 0 || b.group < from) from = b.group;
    to = Math.max(to, b.group + 1);
  }
  return from < 0 ? null : { from, to };
}

const within = (inner: Span, outer: Span) => inner.from >= outer.from && inner.to <= outer.to;

/** The groups to draw for a list scrolled to `top` with a view `view` high: a screen above
 *  and below the visible part. The drawn span changes only when the visible part (with
 *  half a screen around it) leaves it, or it reaches more than three screens away, so that
 *  a scroll of a few lines changes nothing. Null: keep `current`. */
export function nextSpan(current: Span, boxes: GroupBox[], top: number, view: number): Span | null {
  const need = meeting(boxes, top - view / 2, top + view * 1.5);
  const keep = meeting(boxes, top - view * 3, top + view * 4);
  if (!need || !keep) return null;
  if (within(need, current) && within(current, keep)) return null;
  const next = meeting(boxes, top - view, top + view * 2) ?? need;
  return next.from === current.from && next.to === current.to ? null : next;
}

const estimates = new WeakMap<ChatViewMessage, number>();

/** A rough height of a message never drawn, with the gap after it, in pixels. */
export function estimateMessage(m: ChatViewMessage): number {
  const seen = estimates.get(m);
  if (seen !== undefined) return seen;
  let h = 64 + (m.attachments?.length ? 30 : 0);
  if (m.errorPayload) h += 60;
  else if (m.commandExecuted && m.commandResult) h += 110 + Math.min(blockOutput(m.commandResult).split("\n").length, 16) * 16;
  else for (const para of m.text.split("\n")) h += 21 * Math.max(1, Math.ceil(para.length / 80));
  estimates.set(m, h);
  return h;
}

/** Measured heights of one chat's groups. */
export interface GroupSizes {
  measured: Map<number, number>;
}

export const newGroupSizes = (): GroupSizes => ({ measured: new Map() });

function estimateGroup(messages: ChatViewMessage[], g: number): number {
  let h = 0;
  for (let i = g * GROUP_SIZE; i < Math.min(messages.length, (g + 1) * GROUP_SIZE); i++) h += estimateMessage(messages[i]);
  return h;
}

/** How the drawn groups came out against their estimates: measured over estimated. */
export function estimateScale(sizes: GroupSizes, messages: ChatViewMessage[]): number {
  let measured = 0;
  let estimated = 0;
  for (const [g, h] of sizes.measured) {
    if (g >= groupCount(messages.length)) continue;
    measured += h;
    estimated += estimateGroup(messages, g);
  }
  return measured > 0 && estimated > 0 ? measured / estimated : 1;
}

/** The height a group's box takes: as measured when it was last drawn, else its estimate
 *  times the scale (estimateScale). */
export function groupHeight(sizes: GroupSizes, messages: ChatViewMessage[], g: number, scale: number): number {
  return sizes.measured.get(g) ?? Math.round(estimateGroup(messages, g) * scale);
}

const texts = new WeakMap<ChatViewMessage, string>();

/** What a drawn message shows as text, for the browser's find to match while the message
 *  is out of the page. */
export function findText(m: ChatViewMessage): string {
  const seen = texts.get(m);
  if (seen !== undefined) return seen;
  const parts = [m.role === "user" ? "You" : "Tavrin 🍄", ...(m.attachments ?? []).map((a) => a.name)];
  const e = m.errorPayload;
  const r = m.commandResult;
  if (e) parts.push(e.message, e.hint ?? "", e.code);
  else if (m.commandExecuted && r) {
    parts.push(m.commandExecuted, r.state ? (STATE_LABELS[r.state] ?? "") : "");
    if (r.status_code !== undefined && r.status_code !== null && r.status_code >= 0) parts.push(`exit ${r.status_code}`);
    if (r.duration_ms) parts.push(durationText(r.duration_ms));
    parts.push(r.message ?? "", r.cwd ? `cwd: ${r.cwd}` : "", capOutput(blockOutput(r)));
  } else parts.push(m.text);
  const text = parts.filter(Boolean).join("\n");
  texts.set(m, text);
  return text;
}
