// The text of a failed command as the back end wrote it: a plain message unchanged, the
// structured payload's message, anything else as text.
import { parseErrorPayload } from "./ipc/errors";

export function failureText(e: unknown): string {
  return parseErrorPayload(e)?.message ?? (e instanceof Error ? e.message : String(e));
}
