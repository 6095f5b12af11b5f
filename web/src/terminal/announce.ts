// What the terminal view says to assistive technology: a summary of loaded output, and
// while it streams at most one line every two seconds, the last line received.

export const ANNOUNCE_INTERVAL_MS = 2000;

/** The last non-empty line of the text, trimmed; longer than `limit`, its first
 *  limit - 1 characters and "…"; empty when there is none. */
export function lastLineSummary(text: string, limit = 120): string {
  const lines = text.split(/\r?\n/);
  for (let i = lines.length - 1; i >= 0; i--) {
    const line = lines[i].trim();
    if (!line) continue;
    const chars = Array.from(line);
    return chars.length > limit ? `${chars.slice(0, limit - 1).join("")}…` : line;
  }
  return "";
}

/** The announcement for output written into the view at once. */
export function loadedAnnouncement(text: string): string {
  const n = text.split(/\r?\n/).filter((l) => l.trim() !== "").length;
  if (n === 0) return "Command output loaded.";
  return `Command output loaded, ${n} ${n === 1 ? "line" : "lines"}.`;
}

export interface OutputAnnouncer {
  push(chunk: string): void;
  stop(): void;
}

/** Collects streamed output; the first chunk after an announcement starts a timer, and
 *  when it fires the last line received so far is announced. */
export function outputAnnouncer(announce: (text: string) => void, interval = ANNOUNCE_INTERVAL_MS): OutputAnnouncer {
  let pending = "";
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    push(chunk) {
      pending += chunk;
      // Only the last line is ever announced; keep a bounded tail.
      if (pending.length > 8192) pending = pending.slice(-4096);
      if (timer !== null) return;
      timer = setTimeout(() => {
        timer = null;
        const summary = lastLineSummary(pending);
        pending = "";
        if (summary) announce(`Terminal: ${summary}`);
      }, interval);
    },
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending = "";
    },
  };
}
