// The terminal widget of the streaming view, built once and kept for the page's life: each
// run's thinking message moves it into its own box and clears it, instead of building,
// measuring and fitting a new widget on every submit. One box holds it at a time; a box
// that takes it over makes the older one's claim void. While it is held the widget is
// fitted to its box whenever the box's size changes, on the resize observer's call, which
// comes after the page's layout: fitting then reads sizes without forcing a layout. A box
// released takes the widget out of the page and drops the output still waiting for it
// (a flood the view could not keep up with, or one the user stopped): no box shows it any
// more, the run's block shows its result, and parsing it out of sight would only take the
// page's time while the next run starts, and keep the widget busy then. So the widget is
// idle again within a piece and serves the next run without being built again. The page
// may build the widget ahead, when nothing else is going on (prepareStreamWidget): it waits
// hidden in the page, measured and fitted to the size live boxes had last (each live
// box notes its size as its resize observer reports it, without reading layout), so that a
// run's first output only moves it in: neither the fitting nor the new cell sizes' styles
// are left for that moment.
// A widget built ahead also runs some output through its parser and its renderer while the
// page is idle, a small piece at a time, and is then reset: a run's first flood otherwise
// finds that code cold, parsing its first piece takes several frames' time, and its first
// frame measures the width of each character it draws.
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
  /** Takes the widget out of the box (kept for the next run), drops the output still
   *  waiting for it, and stops fitting it. */
  release(): void;
}

let kept: { term: Terminal; fit: FitAddon; feed: FrameFeed; gate: WriteGate } | null = null;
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
  // The widget's style elements live inside its own element, which moves with it; they
  // are mirrored for the page's life, as the widget is kept.
  adoptWidgetStyles(term.element!);
  const feed = frameFeed((data, done) => term.write(data, done));
  const gate = writeGate((data, done) => feed.write(data, done));
  return { term, fit, feed, gate };
}

/** What the widget ahead parses while the page is idle: numbered lines, as a long listing
 *  prints them, past the scrollback (so that lines leave the buffer top too), each piece
 *  ending with every printable character, plain and bold, so that the frame drawn after
 *  it has the renderer measure their widths (it measures a character the first time it
 *  draws it, a forced layout each, which a run's first frame would pay otherwise). All of
 *  it concealed (SGR 8: drawn as blanks), so that a box taking the widget mid-way shows
 *  no warm-up. */
export const WARM_UP_LINES = 6000;
export const WARM_UP_PIECE = 2048;
const CONCEAL = "\x1b[8m";
const PRINTABLE = Array.from({ length: 0x7f - 0x20 }, (_, i) => String.fromCharCode(0x20 + i)).join("");
export const WARM_UP_CHARACTERS = `\n${PRINTABLE}\n\x1b[1m${PRINTABLE}\x1b[22m\n`;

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
    const piece = CONCEAL + text.slice(at, at + WARM_UP_PIECE) + WARM_UP_CHARACTERS;
    at += WARM_UP_PIECE;
    widget.term.write(piece, () => whenRunsRest(next));
  };
  whenRunsRest(next);
}

/** Builds the kept widget now, unless there is one: hidden in the page, with the size of a
 *  live view, to be moved into the next box that holds it. It waits within the page's view
 *  (hidden, it shows nothing there): out of view its renderer would pause, and draw none of
 *  the warm-up. */
export function prepareStreamWidget(widget: Widget, options: ITerminalOptions): void {
  if (kept) return;
  const parking = document.createElement("div");
  parking.setAttribute("aria-hidden", "true");
  const { width, height } = parkingSize;
  parking.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px;visibility:hidden;pointer-events:none;contain:strict`;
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
  if (!kept) {
    kept = build(module, host, options);
  } else {
    host.appendChild(kept.term.element!);
    // A full reset through the feed and the parser, so that it comes after what the widget
    // may still be parsing of the last run's output (the piece it holds).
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
      widget.gate.forget();
      widget.feed.clear();
    },
  };
}
