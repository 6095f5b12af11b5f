// Hands a terminal widget its writes a piece per frame, in order. The widget parses what it
// is given in slices of its own, one task after another, and a chunk it is given it
// parses in one go; given megabytes at once, those tasks follow each other so closely
// that frames wait behind them. Fed here, the widget holds at most one piece: the next
// goes in on the frame after the last one was parsed, so every frame has its turn between
// them. A piece starts at FIRST_PIECE characters and doubles (up to MAX_PIECE) while a
// full piece takes less than a frame's budget from hand-over to parsed, and halves (down
// to MIN_PIECE) when one takes longer, so a fast machine keeps its throughput and a loaded
// one keeps its frames.
// What waits here counts as not taken in yet: the write gate in front bounds it.

export const MIN_PIECE = 8 * 1024;
export const FIRST_PIECE = 16 * 1024;
export const MAX_PIECE = 256 * 1024;
/** The time from hand-over to parsed that a piece may take and still grow the next. */
export const PIECE_BUDGET_MS = 8;

export interface FrameFeed {
  /** Queues `data`; `done` is called once the widget has parsed all of it. */
  write(data: string, done?: () => void): void;
  /** Drops what waits (the widget goes away); nothing more is handed over. */
  stop(): void;
}

/** Waits for the next frame, or a tenth of a second where frames do not come (a hidden
 *  page draws none, and its output still has to go in). */
function nextFrame(fn: () => void): void {
  let called = false;
  const once = () => {
    if (called) return;
    called = true;
    clearTimeout(timer);
    fn();
  };
  const timer = setTimeout(once, 100);
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
}

/** A feed into `write`, which calls its `done` once the widget has parsed the data. */
export function frameFeed(
  write: (data: string, done: () => void) => void,
  o: { frame?: (fn: () => void) => void; now?: () => number } = {},
): FrameFeed {
  const frame = o.frame ?? nextFrame;
  const now = o.now ?? (() => performance.now());
  const queue: { data: string; done?: () => void }[] = [];
  let offset = 0; // how much of queue[0] went in already
  let piece = FIRST_PIECE;
  let busy = false; // a piece is in the widget or a frame is awaited for the next
  let stopped = false;

  const feed = () => {
    if (stopped || queue.length === 0) {
      busy = false;
      return;
    }
    const parts: string[] = [];
    const finished: (() => void)[] = [];
    let room = piece;
    while (room > 0 && queue.length > 0) {
      const head = queue[0];
      let end = Math.min(head.data.length, offset + room);
      // Never between the two halves of a surrogate pair.
      if (end < head.data.length && end > offset + 1 && isHighSurrogate(head.data.charCodeAt(end - 1))) end--;
      parts.push(offset === 0 && end === head.data.length ? head.data : head.data.slice(offset, end));
      room -= end - offset;
      if (end === head.data.length) {
        queue.shift();
        offset = 0;
        if (head.done) finished.push(head.done);
      } else {
        offset = end;
        break;
      }
    }
    const full = room <= 0;
    const handed = now();
    write(parts.join(""), () => {
      const took = now() - handed;
      // Only a full piece tells whether a bigger one would fit in the budget.
      if (took > PIECE_BUDGET_MS) piece = Math.max(MIN_PIECE, piece / 2);
      else if (full) piece = Math.min(MAX_PIECE, piece * 2);
      for (const done of finished) done();
      if (stopped) return;
      frame(feed);
    });
  };

  return {
    write(data, done) {
      if (stopped) return;
      queue.push({ data, done });
      if (busy) return;
      busy = true;
      frame(feed);
    },
    stop() {
      stopped = true;
      queue.length = 0;
      offset = 0;
    },
  };
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
