// The way into a terminal widget for streamed output: the widget takes writes at once and
// parses them later, keeping what it has not parsed yet. While more than `limit` characters
// wait there, a new chunk is dropped instead of queued; once the widget has caught up, a
// note of how much it was not shown takes the dropped chunks' place. So output that comes
// faster than the page draws it costs the page a bounded amount of memory.

/** Characters that may wait in the widget: about ten times what its scrollback holds. */
export const PENDING_LIMIT = 2 * 1024 * 1024;

/** The line that stands for `chars` characters of output the view left out (as the app's
 *  own note for output it did not pass on reads). */
export function leftOutNote(chars: number): string {
  const kib = chars / 1024;
  const amount = kib >= 1024 ? `${(kib / 1024).toFixed(1)} MiB` : `${Math.max(1, Math.round(kib))} KiB`;
  return `\r\n[... ${amount} of output not shown here: it came faster than the view could draw it ...]\r\n`;
}

export interface WriteGate {
  /** Writes a chunk (after the note of what was dropped before it), or drops it while too
   *  much waits. */
  write(data: string): void;
  /** Writes waiting in the widget. */
  queued(): number;
  /** Forgets what was dropped (the widget starts over). */
  forget(): void;
}

/** A gate in front of `write`, which calls `done` once the widget has taken the data in. */
export function writeGate(write: (data: string, done: () => void) => void, limit = PENDING_LIMIT): WriteGate {
  let pending = 0;
  let writes = 0;
  let dropped = 0;
  const send = (data: string) => {
    pending += data.length;
    writes++;
    write(data, () => {
      pending -= data.length;
      writes--;
      if (pending === 0) flush();
    });
  };
  const flush = () => {
    if (dropped === 0) return;
    const note = leftOutNote(dropped);
    dropped = 0;
    send(note);
  };
  return {
    write(data) {
      if (data === "") return;
      if (pending > 0 && pending + data.length > limit) {
        dropped += data.length;
        return;
      }
      flush();
      send(data);
    },
    queued: () => writes,
    forget() {
      dropped = 0;
    },
  };
}
