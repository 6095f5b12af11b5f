// The thinking text the chat shows while a command runs, from the shell's events.
import type { ShellRunProgress } from "./shellSession";

/** The last 12 lines of the output buffer, trimmed, at most its last 500 characters; empty
 *  when there is nothing to show. */
export function thinkingFromOutput(buffer: string): string {
  const lines = buffer.split(/\r?\n/);
  const tail = lines.slice(-12).join("\n").trim();
  return tail.length > 500 ? tail.slice(-500) : tail;
}

/** The thinking text a progress event sets, or null when it leaves the text alone. */
export function thinkingFromProgress(p: ShellRunProgress): string | null {
  if (p.phase === "running" && p.command) return `Running: ${p.command}`;
  if (p.message) return p.message;
  if (p.phase === "stalled") return "Stalled — waiting for terminal output…";
  if (p.phase === "timeout") return "Timed out — captured partial output.";
  return null;
}

/** The shell output buffer: a plain text held outside the rendered state. */
export interface ShellOutputBuffer {
  text: string;
}
