// The page's side of the IPC bridge: `invoke` calls a back-end command, `listen` subscribes
// to a back-end event. In the app the web view's script message handler carries calls and
// the back end pushes events through window.__tavrinEvent; in a plain browser (development
// and end-to-end tests) calls go to the loopback bridge over HTTP with the bearer token
// from the page address, and events arrive as server-sent events. The transport is picked
// once, at the first call; tests may set their own.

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
      // A closed stream (the bridge stopped) ends event delivery quietly.
      readEventStream(fetchImpl, `${base}/events`, auth).catch(() => undefined);
    },
  };
}

/** How long delivering events may hold the page before it lets a frame through. The
 *  stream brings what queued up in one piece: megabytes, thousands of events, while a
 *  command prints fast. */
export const DELIVERY_SLICE_MS = 8;

/** The bytes decoded and delivered between two looks at the clock. */
const DECODE_PIECE = 32 * 1024;

/** Resumes in a task of its own, which lets a frame be drawn first; unlike a timer's, a
 *  message's task comes without the 4 ms that nested timers wait. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Reads a server-sent event stream (with the bearer header, which EventSource cannot send),
 *  delivering its events in order, some milliseconds of them per task. */
async function readEventStream(fetchImpl: typeof fetch, url: string, headers: Record<string, string>): Promise<void> {
  const res = await fetchImpl(url, { headers });
  if (!res.ok || !res.body) return;
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  let slice = performance.now();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    // A piece at a time: decoding two megabytes at once would itself hold the page.
    for (let at = 0; at < value.length; at += DECODE_PIECE) {
      buffer += decoder.decode(value.subarray(at, at + DECODE_PIECE), { stream: true });
      let start = 0;
      let end: number;
      while ((end = buffer.indexOf("\n\n", start)) >= 0) {
        const frame = buffer.slice(start, end);
        start = end + 2;
        const data = frame
          .split("\n")
          .filter((l) => l.startsWith("data: "))
          .map((l) => l.slice(6))
          .join("\n");
        if (!data) continue;
        const { event, payload } = JSON.parse(data) as { event: string; payload: unknown };
        deliverEvent(event, payload);
      }
      buffer = buffer.slice(start);
      if (performance.now() - slice >= DELIVERY_SLICE_MS) {
        await nextTask();
        slice = performance.now();
      }
    }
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
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a back-end event for any target; gives the unsubscribe function. */
export async function listen(name: string, fn: EventHandler): Promise<Unlisten> {
  current();
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  const entry: EventHandler = (payload) => fn(payload);
  set.add(entry);
  return () => {
    set!.delete(entry);
  };
}
