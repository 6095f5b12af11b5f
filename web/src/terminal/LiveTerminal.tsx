// The live terminal view: the shell's raw output (colours, cursor movement) rendered by a
// terminal widget fitted to its box. Streaming, it writes every chunk of the followed run's
// output as it arrives (runOutput.ts) into the page's one kept streaming widget
// (streamWidget.ts), which it takes into its box only when the first chunk comes: until
// then the box shows the opening line as plain text, so that a submit (most have no shell
// output) neither moves, resets nor fits the widget. A view that ends without output has
// the widget built ahead once the page is idle and no run is going on, so that no later
// run's first output waits for it. With an initial text it replays that text once in a
// widget of its own. The widget's script is loaded on demand (widgetLoader.ts); the page
// loads it ahead when idle, a streaming view asks for it as it opens should it not have
// come yet, and a view whose widget must wait for it keeps the output that comes
// meanwhile, in order.
import type { ITerminalOptions } from "@xterm/xterm";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { loadedAnnouncement, outputAnnouncer } from "./announce";
import { LIVE_BANNER, LIVE_BANNER_TEXT, replayText } from "./liveText";
import { onRunOutput } from "./runOutput";
import { holdStreamWidget, noteStreamBox, openLiveView, prepareStreamWidget, whenRunsRest, type HeldWidget } from "./streamWidget";
import { loadedWidget, loadWidget, requestWidget, type Widget } from "./widgetLoader";
import { adoptWidgetStyles } from "./widgetStyles";

export interface LiveTerminalProps {
  active: boolean;
  streaming?: boolean;
  initialText?: string;
  className?: string;
}

declare global {
  interface Window {
    /** Under the test probe: what the streaming views have written (the benchmarks read it). */
    __tavrinTerminalProbe?: { lines: number; tail: string };
  }
}

function probe(chunk: string): void {
  const p = (window.__tavrinTerminalProbe ??= { lines: 0, tail: "" });
  for (let at = chunk.indexOf("\n"); at >= 0; at = chunk.indexOf("\n", at + 1)) p.lines++;
  p.tail = (p.tail + chunk).slice(-256);
}

export const TERMINAL_OPTIONS: ITerminalOptions = {
  fontSize: 12,
  // "DejaVu Sans Mono" joins the list as in the style sheet: this system has none of the others.
  fontFamily: "ui-monospace, SFMono-Regular, Menlo, Monaco, \"DejaVu Sans Mono\", Consolas, monospace",
  theme: { background: "#0d1117", foreground: "#e6edf3", cursor: "#58a6ff" },
  convertEol: true,
  scrollback: 2000,
};

/** A widget of its own in `host`, fitted at once and whenever its box changes size. */
function ownWidget(widget: Widget, host: HTMLElement, options: ITerminalOptions) {
  const term = new widget.Terminal(options);
  const fit = new widget.FitAddon();
  term.loadAddon(fit);
  term.open(host);
  const stopStyles = adoptWidgetStyles(host);
  const refit = () => {
    try {
      fit.fit();
    } catch {
      // A box without size (hidden, detached) cannot be fitted; the next change will.
    }
  };
  refit();
  const sizes = new ResizeObserver(refit);
  sizes.observe(host);
  window.addEventListener("resize", refit);
  return {
    term,
    write: (data: string) => term.write(data),
    release() {
      sizes.disconnect();
      window.removeEventListener("resize", refit);
      term.dispose();
      stopStyles();
    },
  };
}

/** Calls `use` with the widget's module: at once when it is loaded, else when it comes
 *  (not after `gone()`). */
function withWidget(gone: () => boolean, use: (w: Widget) => void): void {
  const now = loadedWidget();
  if (now) return use(now);
  loadWidget()
    .then((w) => gone() || use(w))
    .catch((e) => console.error("Loading the terminal widget failed:", e));
}

export function LiveTerminal({ active, streaming = true, initialText = "", className = "" }: LiveTerminalProps) {
  const host = useRef<HTMLDivElement>(null);
  const [announcement, setAnnouncement] = useState("");
  // Streaming: whether the widget is in the box yet (the plain opening line shows until then).
  const [attached, setAttached] = useState(false);

  // Set up as the view is drawn, not after the frame: a run's first output can come
  // before that frame (its request leaves before the page draws), and a view that
  // subscribed later would miss it.
  useLayoutEffect(() => {
    const el = host.current;
    if (!active || !el) return;
    const options = { ...TERMINAL_OPTIONS, cursorBlink: streaming, disableStdin: true };
    let ended = false;
    const gone = () => ended;
    if (!streaming) {
      let own: ReturnType<typeof ownWidget> | null = null;
      withWidget(gone, (w) => {
        own = ownWidget(w, el, options);
        if (initialText.trim()) {
          own.write(replayText(initialText));
          setAnnouncement(loadedAnnouncement(initialText));
        }
      });
      return () => {
        ended = true;
        own?.release();
      };
    }
    // The widget's script, should the page not have loaded it yet: its fetch leaves now,
    // beside the run's first request, so that the first output does not wait for it.
    requestWidget();
    const closeView = openLiveView();
    let widget: HeldWidget | null = null;
    // Output that came while the widget's script was loading, written when it is in the box.
    let waiting: string[] | null = null;
    // The widget joins the box with the opening line that the box showed as text.
    const attach = (w: Widget) => {
      const held = holdStreamWidget(w, el, options);
      if (!initialText.trim()) held.write(LIVE_BANNER);
      setAttached(true);
      return held;
    };
    const announcer = outputAnnouncer(setAnnouncement);
    const probing = Boolean(window.__tavrinProbe);
    const show = (chunk: string) => {
      if (!widget?.held()) return;
      widget.write(chunk);
      announcer.push(chunk);
      if (probing) probe(chunk);
    };
    const attachNow = (then: () => void) => {
      waiting = [];
      withWidget(gone, (w) => {
        widget = attach(w);
        then();
        const queued = waiting ?? [];
        waiting = null;
        queued.forEach(show);
      });
    };
    if (initialText.trim()) {
      attachNow(() => {
        widget?.write(replayText(initialText));
        setAnnouncement(loadedAnnouncement(initialText));
      });
    } else {
      setAnnouncement("Live terminal output started.");
    }
    // The box's size, for the widget built ahead of the next run.
    const sizes = new ResizeObserver(([e]) => noteStreamBox(e.contentRect.width, e.contentRect.height));
    sizes.observe(el);
    let unlisten: (() => void) | null = null;
    onRunOutput((chunk) => {
      if (!widget && !waiting) attachNow(() => undefined);
      if (waiting) waiting.push(chunk);
      else show(chunk);
    })
      .then((stop) => (ended ? stop() : (unlisten = stop)))
      .catch((e) => console.error("Subscribing to shell output failed:", e));
    return () => {
      ended = true;
      sizes.disconnect();
      unlisten?.();
      announcer.stop();
      closeView();
      if (widget) widget.release();
      else whenRunsRest(() => withWidget(() => false, (w) => prepareStreamWidget(w, options)));
      setAttached(false);
    };
  }, [active, streaming, initialText]);

  if (!active) return null;
  return (
    <div class={`live-terminal-wrap ${className}`.trim()} role="region" aria-label="Terminal output">
      <div class="sr-only" aria-live="polite">
        {announcement}
      </div>
      {streaming && !attached && !initialText.trim() && (
        <div class="live-terminal-banner" aria-hidden="true">
          {LIVE_BANNER_TEXT}
        </div>
      )}
      <div ref={host} class="live-terminal-host" aria-hidden="true" />
    </div>
  );
}
