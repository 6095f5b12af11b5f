import type { ShellRunProgress } from "../common/ipc/types";
// The shell output buffer and the thinking text the chat shows while a command runs,
// from the shell's events.

/** The shell output buffer, held outside the rendered state: the newest chunks, at least
 *  64 KiB of them and never much more, however long the run streams. Kept as chunks so
 *  that appending stays cheap and the thinking text reads only the last ones. */
export interface ShellOutputBuffer {
  chunks: string[];
  size: number;
}

export const SHELL_OUTPUT_KEEP = 64 * 1024;
export const THINKING_LINES = 12;
export const THINKING_CHARS = 500;

export const newShellOutputBuffer = (): ShellOutputBuffer => ({ chunks: [], size: 0 });

export function clearShellOutput(buffer: ShellOutputBuffer): void {
  buffer.chunks = [];
  buffer.size = 0;
}

export function appendShellOutput(buffer: ShellOutputBuffer, chunk: string): void {
  buffer.chunks.push(chunk);
  buffer.size += chunk.length;
  // Drop the oldest chunks while the rest still holds what we keep; cut the list itself
  // only now and then, so appends stay constant time.
  let drop = 0;
  while (drop < buffer.chunks.length - 1 && buffer.size - buffer.chunks[drop].length >= SHELL_OUTPUT_KEEP) {
    buffer.size -= buffer.chunks[drop].length;
    drop++;
  }
  if (drop > 0) buffer.chunks.splice(0, drop);
}

export function shellOutputText(buffer: ShellOutputBuffer): string {
  return buffer.chunks.join("");
}

// Terminal control sequences, which plain text cannot show: CSI (ESC [ parameters, one
// final byte), OSC (ESC ] text, ended by BEL or ESC \) and any other ESC pair.
// eslint-disable-next-line no-control-regex -- the control characters are what it matches
const TERMINAL_ESCAPE = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)?|\x1b[^[\]]?/g;

/** Terminal output as plain text: line ends as line feeds, without control sequences, a
 *  line rewritten after a carriage return as it ended up, trimmed. */
export function plainTerminalText(text: string): string {
  return text
    .replace(/\r+\n/g, "\n")
    .replace(TERMINAL_ESCAPE, "")
    .split("\n")
    .map((line) => line.slice(line.lastIndexOf("\r") + 1))
    .join("\n")
    .trim();
}

/** The last 12 lines of the text (line feeds, each optionally after a carriage return)
 *  joined with line feeds, without terminal control sequences and trimmed, at most its
 *  last 500 characters; empty when there is nothing to show. */
export function thinkingFromOutput(text: string): string {
  let start = 0;
  let from = text.length;
  for (let breaks = 0; breaks < THINKING_LINES; breaks++) {
    const at = from > 0 ? text.lastIndexOf("\n", from - 1) : -1;
    if (at < 0) {
      start = 0;
      break;
    }
    start = at + 1;
    from = at;
  }
  const tail = text.slice(start).replace(/\r\n/g, "\n").replace(TERMINAL_ESCAPE, "").trim();
  return tail.length > THINKING_CHARS ? tail.slice(-THINKING_CHARS) : tail;
}

/** The thinking text of the buffer: read from its last chunks only, as many as hold the
 *  last 12 lines (or all of it). */
export function thinkingFromBuffer(buffer: ShellOutputBuffer): string {
  let breaks = 0;
  let i = buffer.chunks.length;
  while (i > 0 && breaks < THINKING_LINES) {
    i--;
    const c = buffer.chunks[i];
    for (let at = c.indexOf("\n"); at >= 0; at = c.indexOf("\n", at + 1)) breaks++;
  }
  return thinkingFromOutput(buffer.chunks.slice(i).join(""));
}

/** The thinking text a progress event sets, or null when it leaves the text alone. */
export function thinkingFromProgress(p: ShellRunProgress): string | null {
  if (p.phase === "running" && p.command) return `Running: ${p.command}`;
  if (p.message) return p.message;
  if (p.phase === "stalled") return "Stalled — waiting for terminal output…";
  if (p.phase === "timeout") return "Timed out — captured partial output.";
  return null;
}

export interface ThinkingFeed {
  output: (chunk: string) => void;
  progress: (p: ShellRunProgress) => void;
}

/** How often streamed output may change the thinking text: a glance needs no more, and
 *  each change renders the page's frame again. */
export const THINKING_INTERVAL_MS = 100;

/** Follows the shell's events into the buffer and the thinking text. Output sets the text
 *  at most ten times a second (a long run streams thousands of chunks a second); a
 *  progress event sets it at once and wins over output that came before it. */
export function thinkingFeed(buffer: ShellOutputBuffer, setText: (text: string) => void): ThinkingFeed {
  let pending = false;
  let stale = false;
  return {
    output(chunk) {
      appendShellOutput(buffer, chunk);
      stale = false;
      if (pending) return;
      pending = true;
      setTimeout(() => {
        pending = false;
        if (stale) return;
        const text = thinkingFromBuffer(buffer);
        if (text) setText(text);
      }, THINKING_INTERVAL_MS);
    },
    progress(p) {
      // The run's own output starts here (what arrived before it was another run's).
      if (p.phase === "started") clearShellOutput(buffer);
      const text = thinkingFromProgress(p);
      if (text === null) return;
      stale = true;
      setText(text);
    },
  };
}
