// Reading a failed call: whether its text carries the structured error payload, the
// message to show, and the optional local error log (when the user turned it on).
import { invoke } from "./bridge";
import { KEYS, readFlag } from "../storageKeys";
import type { AgentErrorPayload } from "./types";

export type ErrorSource = "shell" | "direct_command" | "chat" | "command";

/** The failure's text: an error object's message, or the value itself when it is a text. */
function failureText(error: unknown): string | null {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : null;
}

/** The payload a failure carries: a text that starts with "{" (after blanks) and parses as
 *  an object with a string `code` and a string `message`; else null. */
export function parseErrorPayload(error: unknown): AgentErrorPayload | null {
  const text = failureText(error)?.trim();
  if (!text || !text.startsWith("{")) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
    const p = parsed as Record<string, unknown>;
    return typeof p.code === "string" && typeof p.message === "string" ? (p as unknown as AgentErrorPayload) : null;
  } catch {
    return null;
  }
}

/** The text to show for a failure. */
export function errorMessageText(error: unknown): string {
  const payload = parseErrorPayload(error);
  if (payload) return payload.message;
  return `Execution failed: ${error instanceof Error ? error.message : String(error)}`;
}

/** Appends a failure that carries a payload to the local error log, when it is turned on
 *  ("zolv_error_log" is "true"). A failing append is ignored. */
export async function logStructuredError(error: unknown, source: ErrorSource): Promise<void> {
  const payload = readFlag(KEYS.errorLog) ? parseErrorPayload(error) : null;
  if (!payload) return;
  try {
    await invoke("append_error_log", {
      code: payload.code,
      message: payload.message,
      detail: payload.detail ?? null,
      source,
    });
  } catch {
    // The log is a convenience; a failure to write it changes nothing for the user.
  }
}
