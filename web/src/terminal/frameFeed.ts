// Hands a terminal widget its writes a piece per frame, in order. The widget parses what it
// is given in slices of its own, one task after another, and a chunk it is given it
// parses in one go; given megabytes at once, those tasks follow each other so closely
// that frames wait behind them. Fed here, the widget holds at most one piece: the next
// goes in on the frame after the last one was parsed, so every frame has its turn between
// them. A piece is sized to what the widget parses within a frame's budget, by the time
// its last piece took to parse (from the moment the widget started on it, not from the
// hand-over, which also counts the tasks queued before it): a full piece that parsed
// within the budget lets the next grow, to at most twice its size; one that took longer
// makes the next as much smaller as it overran (down to MIN_PIECE), at once, so a machine
// that turns slow costs one long frame, not several. Each burst of output (a write while
// nothing waits) starts at FIRST_PIECE at most, whatever the last burst grew to: a
// flood's first piece is never sized by a quiet moment long before it.
// What waits here counts as not taken in yet: the write gate in front bounds it.

export const MIN_PIECE = 2 * 1024;
/** The first piece of a burst: small, as the widget's first lines after a reset cost it
 *  the most (it builds its scrollback's lines anew until they are all there, some
 *  thousands, and only then reuses them). */
export const FIRST_PIECE = 4 * 1024;
export const MAX_PIECE = 256 * 1024;
/** The time a piece may take to parse and still grow the next. */
export const PIECE_BUDGET_MS = 8;

export interface FrameFeed {
  /** Queues `data`; `done` is called once the widget has parsed all of it. */
  write(data: string, done?: () => void): void;
  /** Drops what waits, calling the dropped writes' `done` (none of it will go in); what
   *  the widget holds it still parses, and later writes go in as before. */
  clear(): void;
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

/** Calls `fn` in a task of its own that comes before a task the widget queues for its
 *  parse right after: a timer's, which runs in the order timers were set. */
const beforeParse = (fn: () => void) => void setTimeout(fn, 0);

/** A feed into `write`, which calls its `done` once the widget has parsed the data. The
 *  widget parses what it is given in a timer task of its own; `started` marks when that
 *  task comes (the hand-over stands in for it where it cannot tell). */
export function frameFeed(
  write: (data: string, done: () => void) => void,
  o: { frame?: (fn: () => void) => void; now?: () => number; started?: (fn: () => void) => void } = {},
): FrameFeed {
  const frame = o.frame ?? nextFrame;
  const now = o.now ?? (() => performance.now());
  const started = o.started ?? beforeParse;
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
    const size = piece - room;
    let start = now();
    let parsing = false;
    started(() => {
      if (parsing) return;
      parsing = true;
      start = now();
    });
    write(parts.join(""), () => {
      parsing = true; // a mark that comes after this is not the start of this parse
      piece = nextPiece(piece, size, full, now() - start);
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
      piece = Math.min(piece, FIRST_PIECE);
      frame(feed);
    },
    clear() {
      const dropped = queue.splice(0);
      offset = 0;
      for (const { done } of dropped) done?.();
    },
    stop() {
      stopped = true;
      queue.length = 0;
      offset = 0;
    },
  };
}

/** The piece after one of `size` characters (`full`: as many as a piece holds) that
 *  parsed in `took` ms. Only a full piece tells how much would fit in the budget (at the
 *  pace it parsed); a short one that took long halves the next. */
function nextPiece(piece: number, size: number, full: boolean, took: number): number {
  const fit = took > 0 ? Math.floor((size * PIECE_BUDGET_MS) / took) : Infinity;
  const half = Math.floor(piece / 2);
  if (took > PIECE_BUDGET_MS) return Math.max(MIN_PIECE, full ? Math.min(half, fit) : half);
  return full ? Math.min(MAX_PIECE, 2 * piece, Math.max(piece, fit)) : piece;
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
