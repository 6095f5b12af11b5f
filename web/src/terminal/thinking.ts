// The shell output buffer and the thinking text the chat shows while a command runs,
// from the shell's events.
import type { ShellRunProgress } from "./shellSession";

/** The shell output buffer: a plain text held outside the rendered state. */
export interface ShellOutputBuffer {
  text: string;
}

/** The buffer keeps at least this much of the newest output, never much more: a long run
 *  streams megabytes, and the thinking text only shows its last lines. */
export const SHELL_OUTPUT_KEEP = 64 * 1024;

export function appendShellOutput(buffer: ShellOutputBuffer, chunk: string): void {
  buffer.text += chunk;
  // Cut back to the kept tail once it has doubled, so appends stay cheap.
  if (buffer.text.length > 2 * SHELL_OUTPUT_KEEP) buffer.text = buffer.text.slice(-SHELL_OUTPUT_KEEP);
}

export const THINKING_LINES = 12;
export const THINKING_CHARS = 500;

// Terminal control sequences, which plain text cannot show: CSI (ESC [ parameters, one
// final byte), OSC (ESC ] text, ended by BEL or ESC \) and any other ESC pair.
const TERMINAL_ESCAPE = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[^[\]]?/g;

/** The buffer's last 12 lines (line feeds, each optionally after a carriage return) joined
 *  with line feeds, without terminal control sequences and trimmed, at most its last 500
 *  characters; empty when there is nothing to show. Reads only the tail of the buffer. */
export function thinkingFromOutput(buffer: string): string {
  let start = 0;
  let from = buffer.length;
  for (let breaks = 0; breaks < THINKING_LINES; breaks++) {
    const at = from > 0 ? buffer.lastIndexOf("\n", from - 1) : -1;
    if (at < 0) {
      start = 0;
      break;
    }
    start = at + 1;
    from = at;
  }
  const tail = buffer.slice(start).replace(/\r\n/g, "\n").replace(TERMINAL_ESCAPE, "").trim();
  return tail.length > THINKING_CHARS ? tail.slice(-THINKING_CHARS) : tail;
}

/** The thinking text a progress event sets, or null when it leaves the text alone. */
export function thinkingFromProgress(p: ShellRunProgress): string | null {
  if (p.phase === "running" && p.command) return `Running: ${p.command}`;
  if (p.message) return p.message;
  if (p.phase === "stalled") return "Stalled — waiting for terminal output…";
  if (p.phase === "timeout") return "Timed out — captured partial output.";
  return null;
}
