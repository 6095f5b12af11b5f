// The terminal widget of the streaming view, built once and kept for the page's life: each
// run's thinking message moves it into its own box and clears it, instead of building,
// measuring and fitting a new widget on every submit. One box holds it at a time; a box
// that takes it over makes the older one's claim void. While it is held the widget is
// fitted to its box whenever the box's size changes, on the resize observer's call, which
// comes after the page's layout: fitting then reads sizes without forcing a layout. A box
// released while the widget still has output queued (a flood the user stopped) lets that
// widget go: the next run gets a new one rather than waiting behind the old output.
// Writes go through a gate (writeGate.ts): output the widget cannot parse as fast as it
// comes is dropped with a note, not queued without bound.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal, type ITerminalOptions } from "@xterm/xterm";
import { adoptWidgetStyles } from "./widgetStyles";
import { writeGate, type WriteGate } from "./writeGate";

export interface HeldWidget {
  term: Terminal;
  /** Writes into the widget through its gate. */
  write(data: string): void;
  /** Whether this claim still holds the widget (no newer box took it over). */
  held(): boolean;
  /** Takes the widget out of the box (kept for the next run) and stops fitting it. */
  release(): void;
}

let kept: { term: Terminal; fit: FitAddon; gate: WriteGate; stopStyles: () => void } | null = null;
let holder: object | null = null;

/** The kept widget, built with `options` the first time, moved into `host` and emptied. */
export function holdStreamWidget(host: HTMLElement, options: ITerminalOptions): HeldWidget {
  if (!kept) {
    const term = new Terminal(options);
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(host);
    // The widget's style elements live inside its own element, which moves with it.
    const gate = writeGate((data, done) => term.write(data, done));
    kept = { term, fit, gate, stopStyles: adoptWidgetStyles(term.element!) };
  } else {
    host.appendChild(kept.term.element!);
    // A full reset through the parser, so that it comes after what the last run still has
    // queued for the widget.
    kept.term.write("\x1bc");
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
      if (widget.gate.queued() > 0 && kept === widget) {
        kept = null;
        term.dispose();
        widget.stopStyles();
      } else {
        term.element?.remove();
      }
    },
  };
}
