// Scripting the recording fake model server from a test: replies in each service's shape,
// queued once or set as the default, held or delayed; and the requests it has seen.

export type Route = "openai" | "ollama";

export interface ReplyOptions {
  status?: number;
  /** Queue it for one request (default) or make it the route's default. */
  once?: boolean;
  /** Answer only after release(). */
  hold?: boolean;
  /** Answer this many milliseconds after the request arrived. */
  delayMs?: number;
}

export interface ToolCall {
  name: string;
  arguments: string | Record<string, unknown>;
  id?: string;
}

/** A chat-completions answer with text and/or tool calls. */
export function cloudReply(content: string | null, calls: ToolCall[] = []): unknown {
  const message: Record<string, unknown> = { role: "assistant", content };
  if (calls.length > 0)
    message.tool_calls = calls.map((c, i) => ({
      id: c.id ?? `call_${i + 1}`,
      type: "function",
      function: { name: c.name, arguments: typeof c.arguments === "string" ? c.arguments : JSON.stringify(c.arguments) },
    }));
  return { id: "chatcmpl-e2e", object: "chat.completion", model: "fake", choices: [{ index: 0, message, finish_reason: calls.length ? "tool_calls" : "stop" }] };
}

/** A local model server answer. */
export function localReply(content: string): unknown {
  return { model: "fake", created_at: "2026-01-01T00:00:00Z", message: { role: "assistant", content }, done: true };
}

export async function reply(base: string, route: Route, body: unknown, o: ReplyOptions = {}): Promise<void> {
  const res = await fetch(`${base}/__fake/reply`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ route, body, status: o.status ?? 200, once: o.once ?? true, hold: o.hold ?? false, delay_ms: o.delayMs ?? 0 }),
  });
  if (!res.ok) throw new Error(`fake reply: ${res.status}`);
}

export interface SeenRequest {
  method: string;
  path: string;
  body: string;
  /** When the server received it: milliseconds of the system clock since 1970. */
  received_ms: number;
  json: { messages?: { role: string; content: string | null; tool_call_id?: string; tool_calls?: unknown[] }[]; [k: string]: unknown };
}

export async function requests(base: string): Promise<SeenRequest[]> {
  const list = (await (await fetch(`${base}/__fake/requests`)).json()) as { method: string; path: string; body: string; received_ms: number }[];
  return list.map((r) => ({ ...r, json: JSON.parse(r.body || "null") ?? {} }));
}

export async function release(base: string): Promise<void> {
  await fetch(`${base}/__fake/release`, { method: "POST" });
}
