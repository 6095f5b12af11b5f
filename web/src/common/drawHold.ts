// Holding the page's re-renders for a moment. While a hold lasts, state changes still take
// effect at once but Preact draws none of them; on release, or at the latest when the hold
// runs out, they are all drawn together. A submit holds it until its request to the model
// has left: the browser's drawing of the new messages (style, layout and paint, several
// milliseconds) would otherwise run between the context's answer and that request. One
// hold at a time; a new one replaces the one before.
import { options } from "preact";

/** The longest a hold lasts: a slow back end never keeps the screen still for longer. */
export const DRAW_HOLD_MAX_MS = 50;

let holding = false;
/** Which hold is on: a release of one that was replaced does nothing. */
let current = 0;
let pending: (() => void) | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;

options.debounceRendering = (render) => {
  if (holding) pending = render;
  else queueMicrotask(render);
};

function release(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  holding = false;
  const render = pending;
  pending = null;
  if (render) queueMicrotask(render);
}

/** Holds the re-renders until the returned function is called, at most `maxMs`. */
export function holdDrawing(maxMs = DRAW_HOLD_MAX_MS): () => void {
  release();
  const mine = ++current;
  holding = true;
  timer = setTimeout(release, maxMs);
  return () => {
    if (current === mine && holding) release();
  };
}
