// The page's side of the IPC bridge: `invoke` calls a back-end command, `listen` subscribes
// to a back-end event. In the app the web view's script message handler carries calls and
// the back end pushes events through window.__tavrinEvent; in a plain browser (development
// and end-to-end tests) calls go to the loopback bridge over HTTP with the bearer token
// from the page address, and events arrive as server-sent events. The transport is picked
// once, at the first call; tests may set their own.

import type { CommandName, EventName, InvokeArgs, PayloadOf, ResultOf } from "./commands";

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebkitHandler | undefined> };
    __tavrinEvent?: (name: string, payload: unknown) => void;
    __tavrinProbe?: boolean;
  }
}

/** A failed call: the back end's error value, a text (a plain message or payload JSON). */
export class InvokeError extends Error {
  constructor(public readonly raw: string) {
    super(raw);
    this.name = "InvokeError";
  }
}

export interface Transport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  start(): void;
}

const listeners = new Map<string, Set<EventHandler>>();

/** Delivers an event to its listeners (the transports call it). */
export function deliverEvent(name: string, payload: unknown): void {
  for (const fn of [...(listeners.get(name) ?? [])]) {
    try {
      fn(payload);
    } catch (e) {
      console.error(`Listener of ${name} failed:`, e);
    }
  }
}

function webviewTransport(handler: WebkitHandler): Transport {
  return {
    async invoke(cmd, args) {
      const reply = (await handler.postMessage({ cmd, args })) as { ok?: unknown; err?: string };
      if (reply && typeof reply === "object" && "err" in reply) throw new InvokeError(String(reply.err));
      return reply?.ok ?? null;
    },
    start() {
      window.__tavrinEvent = deliverEvent;
    },
  };
}

export function httpTransport(base: string, token: string, fetchImpl: typeof fetch = fetch): Transport {
  const auth = { Authorization: `Bearer ${token}` };
  return {
    async invoke(cmd, args) {
      const res = await fetchImpl(`${base}/ipc/${encodeURIComponent(cmd)}`, {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      if (res.status === 401) throw new InvokeError("The bridge refused the call: the page's token is not valid.");
      const body = (await res.json()) as { ok?: unknown; err?: string };
      if ("err" in body) throw new InvokeError(String(body.err));
      return body.ok ?? null;
    },
    start() {
      void followEventStream(fetchImpl, `${base}/events`, auth);
    },
  };
}

/** How long delivering events may hold the page before it lets a frame through. The
 *  stream brings what queued up in one piece: megabytes, thousands of events, while a
 *  command prints fast. */
export const DELIVERY_SLICE_MS = 8;

/** The bytes decoded at a time: decoding megabytes at once would itself hold the page. */
const DECODE_PIECE = 32 * 1024;

/** The one channel whose messages resume the waits below, oldest first: a channel of its
 *  own for each wait cost the page a pair of ports to make and, later, to collect, a
 *  hundred times a second while a command's output streams. */
let channel: MessageChannel | null = null;
const resumes: (() => void)[] = [];

/** Resumes in a task of its own, which lets a frame be drawn first; unlike a timer's, a
 *  message's task comes without the 4 ms that nested timers wait. */
function nextTask(): Promise<void> {
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => resumes.shift()?.();
  }
  const port = channel.port2;
  return new Promise((resolve) => {
    resumes.push(resolve);
    port.postMessage(null);
  });
}

// The blank line that ends a frame, with line ends of LF or CRLF.
const FRAME_END = /\r?\n\r?\n/g;

/** The complete frames at the start of `buffer` and the unfinished rest. */
export function takeFrames(buffer: string): { frames: string[]; rest: string } {
  const frames: string[] = [];
  let start = 0;
  FRAME_END.lastIndex = 0;
  for (let m = FRAME_END.exec(buffer); m; m = FRAME_END.exec(buffer)) {
    frames.push(buffer.slice(start, m.index));
    start = m.index + m[0].length;
  }
  return { frames, rest: buffer.slice(start) };
}

/** A frame's data lines joined. The bridge sends one data line a frame: that one is taken
 *  as it is, without splitting and joining a frame of shell output (up to megabytes). */
function frameData(frame: string): string {
  if (!frame.includes("\n")) return frame.startsWith("data:") ? frame.slice(frame.startsWith("data: ") ? 6 : 5) : "";
  return frame
    .split(/\r?\n/)
    .filter((l) => l.startsWith("data:"))
    .map((l) => l.slice(l.startsWith("data: ") ? 6 : 5))
    .join("\n");
}

/** The event a frame carries: its data lines joined, read as {event, payload}; null for a
 *  frame without data (a comment, a keep-alive). Fails on data that is not such a record. */
export function frameEvent(frame: string): { event: string; payload: unknown } | null {
  const data = frameData(frame);
  if (!data) return null;
  const parsed = JSON.parse(data) as { event?: unknown; payload?: unknown } | null;
  if (!parsed || typeof parsed !== "object" || typeof parsed.event !== "string") throw new Error("an event frame without an event name");
  return { event: parsed.event, payload: parsed.payload ?? null };
}

/** Reads a server-sent event stream (with the bearer header, which EventSource cannot send),
 *  delivering its events in order, some milliseconds of them per task. A frame that cannot
 *  be read is skipped with a warning. Answers whether the stream had opened. */
async function readEventStream(fetchImpl: typeof fetch, url: string, headers: Record<string, string>): Promise<boolean> {
  const res = await fetchImpl(url, { headers });
  if (!res.ok || !res.body) return false;
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  let slice = performance.now();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return true;
    for (let at = 0; at < value.length; at += DECODE_PIECE) {
      buffer += decoder.decode(value.subarray(at, at + DECODE_PIECE), { stream: true });
      const { frames, rest } = takeFrames(buffer);
      buffer = rest;
      // The clock is read after each event: a piece holds several of a command's output,
      // and on a busy machine delivering them all could hold the page many slices long.
      for (const frame of frames) {
        const e = readFrame(frame);
        if (e) deliverEvent(e.event, e.payload);
        if (performance.now() - slice >= DELIVERY_SLICE_MS) {
          await nextTask();
          slice = performance.now();
        }
      }
    }
  }
}

/** The event of a frame, or null for a frame without one and, with a warning, for a frame
 *  that cannot be read. */
function readFrame(frame: string): { event: string; payload: unknown } | null {
  try {
    return frameEvent(frame);
  } catch (err) {
    console.warn("Skipped an event the page could not read:", err, frame.slice(0, 200));
    return null;
  }
}

/** The pauses before reopening a dropped event stream: a short one at first, longer while
 *  the bridge stays away. */
export const RECONNECT_FIRST_MS = 250;
export const RECONNECT_MAX_MS = 5000;

/** Keeps the event stream open: when it ends or fails it is opened again after a pause
 *  that doubles up to five seconds, and starts short again once a stream has opened. */
async function followEventStream(fetchImpl: typeof fetch, url: string, headers: Record<string, string>): Promise<void> {
  let pause = RECONNECT_FIRST_MS;
  for (;;) {
    try {
      if (await readEventStream(fetchImpl, url, headers)) pause = RECONNECT_FIRST_MS;
    } catch (e) {
      console.warn("The event stream dropped; opening it again:", e);
    }
    await new Promise((resolve) => setTimeout(resolve, pause));
    pause = Math.min(pause * 2, RECONNECT_MAX_MS);
  }
}

let transport: Transport | null = null;

function pickTransport(): Transport {
  const handler = window.webkit?.messageHandlers?.tavrin;
  if (handler) return webviewTransport(handler);
  const token = new URLSearchParams(window.location.hash.slice(1)).get("token") ?? "";
  return httpTransport(window.location.origin, token);
}

function current(): Transport {
  if (!transport) setTransport(pickTransport());
  return transport!;
}

export function setTransport(t: Transport): void {
  transport = t;
  t.start();
}

/** Calls a back-end command; fails with an InvokeError carrying the command's error text. */
export function invoke<K extends CommandName>(cmd: K, ...args: InvokeArgs<K>): Promise<ResultOf<K>> {
  return current().invoke(cmd, (args[0] ?? {}) as Record<string, unknown>) as Promise<ResultOf<K>>;
}

/** Subscribes to a back-end event for any target; gives the unsubscribe function. The
 *  payload is typed as the contract says; a listener still checks what it reads from it. */
export async function listen<E extends EventName>(name: E, fn: (payload: PayloadOf<E>) => void): Promise<Unlisten> {
  current();
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  const entry: EventHandler = (payload) => fn(payload as PayloadOf<E>);
  set.add(entry);
  return () => {
    set!.delete(entry);
  };
}
