// Conversion of chat messages between the chat store's form and the chat view's form.
// Attachments and error payloads stay in the view; commands and their results are stored.
import type { ChatViewMessage, CommandResult } from "../common/messages";
import type { ChatSession, StoredChatMessage, StoredCommandResult } from "../common/ipc/types";

/** The session in the view: its id and its messages converted. */
export interface ViewSession {
  id: string;
  title: string;
  messages: ChatViewMessage[];
}

const OPTIONAL_RESULT_KEYS = ["cwd", "state", "message", "duration_ms"] as const;

function copyResult(r: StoredCommandResult | CommandResult): StoredCommandResult {
  const out: StoredCommandResult = {
    success: r.success,
    stdout: r.stdout,
    stderr: r.stderr,
    status_code: r.status_code ?? null,
  };
  for (const key of OPTIONAL_RESULT_KEYS) {
    const v = r[key];
    if (v !== undefined && v !== null) (out as unknown as Record<string, unknown>)[key] = v;
  }
  return out;
}

export function storedToView(m: StoredChatMessage): ChatViewMessage {
  const view: ChatViewMessage = { role: m.role === "user" ? "user" : "assistant", text: m.text };
  if (m.command_executed !== undefined && m.command_executed !== null) view.commandExecuted = m.command_executed;
  if (m.command_result) view.commandResult = copyResult(m.command_result);
  return view;
}

export function viewToStored(m: ChatViewMessage): StoredChatMessage {
  const stored: StoredChatMessage = { role: m.role, text: m.text, command_executed: m.commandExecuted ?? null };
  if (m.commandResult) stored.command_result = copyResult(m.commandResult);
  return stored;
}

export function sessionToView(s: ChatSession): ViewSession {
  return { id: s.id, title: s.title, messages: s.messages.map(storedToView) };
}

/** The stored form of a list of view messages as JSON text, to compare two lists. */
export function storedFingerprint(messages: ChatViewMessage[]): string {
  return JSON.stringify(messages.map(viewToStored));
}
