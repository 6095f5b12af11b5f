// The terminal widget of the streaming view, built once and kept for the page's life: each
// run's thinking message moves it into its own box and clears it, instead of building,
// measuring and fitting a new widget on every submit. One box holds it at a time; a box
// that takes it over makes the older one's claim void. While it is held the widget is
// fitted to its box whenever the box's size changes, on the resize observer's call, which
// comes after the page's layout: fitting then reads sizes without forcing a layout. A box
// released takes the widget out of the page; should the next box find it still busy with
// output queued before (a flood the user stopped), that widget goes and the box gets a new
// one rather than waiting behind the old output. A run that simply ended has had its output
// taken in by then, and its widget serves the next run without being built again. The page
// may build the widget ahead, when nothing else is going on (prepareStreamWidget): it waits
// out of sight in the page, measured and fitted to the size live boxes had last (each live
// box notes its size as its resize observer reports it, without reading layout), so that a
// run's first output only moves it in: neither the fitting nor the new cell sizes' styles
// are left for that moment.
// A widget built ahead also runs some output through its parser while the page is idle,
// a small piece at a time, and is then reset: a run's first flood otherwise finds that code
// cold, and parsing its first piece takes several frames' time.
// "Nothing else going on" means idle and no run's live view open (openLiveView): between
// the calls of a run the page looks idle to the browser, yet a piece parsed then holds up
// the answer or the event that comes meanwhile, and an agent run makes a call every few
// milliseconds. Work ahead that comes due during a run waits for its end.
// Writes go through a gate (writeGate.ts): output the widget cannot parse as fast as it
// comes is dropped with a note, not queued without bound. Behind the gate the widget is fed
// a piece per frame (frameFeed.ts), so that parsing a flood never holds off the page's
// frames. The widget's script is loaded on demand (widgetLoader.ts): both calls take the
// loaded module.
import type { FitAddon } from "@xterm/addon-fit";
import type { ITerminalOptions, Terminal } from "@xterm/xterm";
import { frameFeed, type FrameFeed } from "./frameFeed";
import { whenIdle, type Widget } from "./widgetLoader";
import { adoptWidgetStyles } from "./widgetStyles";
import { writeGate, type WriteGate } from "./writeGate";

export interface HeldWidget {
  term: Terminal;
  /** Writes into the widget (counted until the widget has taken it in). */
  write(data: string): void;
  /** Whether this claim still holds the widget (no newer box took it over). */
  held(): boolean;
  /** Takes the widget out of the box (kept for the next run) and stops fitting it. */
  release(): void;
}

let kept: { term: Terminal; fit: FitAddon; feed: FrameFeed; gate: WriteGate; stopStyles: () => void } | null = null;
let holder: object | null = null;
// The size the widget built ahead waits at: the last live box's, until one reports.
let parkingSize = { width: 640, height: 188 };

// The live views open (runs going on), and the work ahead waiting for the last to close.
let liveViews = 0;
let afterViews: (() => void)[] = [];

/** A run's live view opened; gives the function that closes it. */
export function openLiveView(): () => void {
  liveViews++;
  let open = true;
  return () => {
    if (!open) return;
    open = false;
    liveViews--;
    if (liveViews > 0) return;
    const due = afterViews;
    afterViews = [];
    due.forEach(whenRunsRest);
  };
}

/** Runs `fn` once the page is idle and no run's live view is open. */
export function whenRunsRest(fn: () => void): void {
  if (liveViews > 0) {
    afterViews.push(fn);
    return;
  }
  whenIdle(() => (liveViews > 0 ? afterViews.push(fn) : fn()));
}

/** Notes the size of a live box's widget host (from its resize observer). */
export function noteStreamBox(width: number, height: number): void {
  if (width > 0 && height > 0) parkingSize = { width, height };
}

function build(widget: Widget, parent: HTMLElement, options: ITerminalOptions): NonNullable<typeof kept> {
  const term = new widget.Terminal(options);
  const fit = new widget.FitAddon();
  term.loadAddon(fit);
  term.open(parent);
  // The widget's style elements live inside its own element, which moves with it.
  const feed = frameFeed((data, done) => term.write(data, done));
  const gate = writeGate((data, done) => feed.write(data, done));
  return { term, fit, feed, gate, stopStyles: adoptWidgetStyles(term.element!) };
}

/** What the widget ahead parses while the page is idle: numbered lines, as a long listing
 *  prints them, past the scrollback (so that lines leave the buffer top too). Each piece
 *  ends by erasing the screen, so that a box taking the widget mid-way shows no warm-up. */
export const WARM_UP_LINES = 6000;
export const WARM_UP_PIECE = 2048;
const ERASE_SCREEN = "\x1b[H\x1b[2J";

/** Feeds the warm-up to `widget` piece by piece, each once the last was parsed and the page
 *  is idle with no run going on; stops as soon as a box holds the widget (its own reset
 *  follows) or it is gone. */
function warmUp(widget: NonNullable<typeof kept>): void {
  const text = Array.from({ length: WARM_UP_LINES }, (_, i) => `${i + 1}\n`).join("");
  let at = 0;
  const next = () => {
    if (kept !== widget || holder !== null) return;
    if (at >= text.length) {
      widget.term.write("\x1bc");
      return;
    }
    const piece = text.slice(at, at + WARM_UP_PIECE) + ERASE_SCREEN;
    at += WARM_UP_PIECE;
    widget.term.write(piece, () => whenRunsRest(next));
  };
  whenRunsRest(next);
}

/** Builds the kept widget now, unless there is one: out of sight in the page, with the
 *  size of a live view, to be moved into the next box that holds it. */
export function prepareStreamWidget(widget: Widget, options: ITerminalOptions): void {
  if (kept) return;
  const parking = document.createElement("div");
  parking.setAttribute("aria-hidden", "true");
  const { width, height } = parkingSize;
  parking.style.cssText = `position:fixed;left:-10000px;top:0;width:${width}px;height:${height}px;visibility:hidden;pointer-events:none`;
  document.body.appendChild(parking);
  kept = build(widget, parking, options);
  try {
    kept.fit.fit();
  } catch {
    // Without a layout (a page being torn down) the first box fits it instead.
  }
  warmUp(kept);
  const done = kept.term.element!;
  // Out of the page again with the first box that takes it (or at once should it leave).
  new MutationObserver((_, watch) => {
    if (done.parentElement === parking) return;
    watch.disconnect();
    parking.remove();
  }).observe(parking, { childList: true });
}

/** The kept widget, built with `options` the first time, moved into `host` and emptied. */
export function holdStreamWidget(module: Widget, host: HTMLElement, options: ITerminalOptions): HeldWidget {
  if (kept && kept.gate.queued() > 0 && holder === null) {
    kept.feed.stop();
    kept.term.dispose();
    kept.stopStyles();
    kept = null;
  }
  if (!kept) {
    kept = build(module, host, options);
  } else {
    host.appendChild(kept.term.element!);
    // A full reset through the feed and the parser, so that it comes after what the last
    // run still has queued for the widget.
    kept.feed.write("\x1bc");
    kept.gate.forget();
  }
  const widget = kept;
  const { term, fit } = widget;
  const claim = {};
  holder = claim;
  const refit = () => {
    try {
      fit.fit();
    } catch {
      // A box without size (hidden, detached) cannot be fitted; the next change will.
    }
  };
  const sizes = new ResizeObserver(refit);
  sizes.observe(host);
  window.addEventListener("resize", refit);
  return {
    term,
    write: (data) => widget.gate.write(data),
    held: () => holder === claim,
    release() {
      sizes.disconnect();
      window.removeEventListener("resize", refit);
      if (holder !== claim) return;
      holder = null;
      term.element?.remove();
    },
  };
}
