// Drives the cursor glow of one element (the window container): pointer moves over it set
// the glow's target, and an update loop writes each glow layer's own custom properties
// (the layers inside `target`, the background), so that a change restyles and repaints
// those two small layers and nothing else: no property sits on an element that spans the
// window, and the layers move by transform, so no update lays out the page. The loop
// updates at most MOVING_RATE times a second while the glow travels (the motion is
// time-based, so it looks the same at any rate), drops to RESTING_RATE while it only
// breathes, requests nothing while the page is hidden, and holds the glow still under
// prefers-reduced-motion. The layers' pictures (glowImage.ts) are drawn at attach and again
// when the window's size changes. attachCursorGlow gives the function that detaches it.
import { blurredGradient, CORE, CORE_LIGHT, TINT, type GlowPaint } from "./glowImage";
import { CENTRE, initialGlow, layerProperties, restingFrame, stepGlow, type GlowFrame, type GlowLayer } from "./glowModel";

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";
/** Updates a second while the glow rests on its target (breathing only). */
export const RESTING_RATE = 4;
/** Updates a second at most while the glow travels: each one repaints the two blurred
 *  layers in software, so this rate sets the CPU of a shown window under a moving pointer
 *  (make bench, page_bench). */
export const MOVING_RATE = 15;
/** Below this distance (percent) the glow counts as resting. */
const REST_LAG = 0.05;

export interface GlowClock {
  now(): number; // milliseconds
  requestFrame(fn: () => void): number;
  cancelFrame(id: number): void;
  setTimer(fn: () => void, ms: number): number;
  clearTimer(id: number): void;
}

const browserClock: GlowClock = {
  now: () => performance.now(),
  requestFrame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
  setTimer: (fn, ms) => window.setTimeout(fn, ms),
  clearTimer: (id) => window.clearTimeout(id),
};

const LAYERS: [GlowLayer, string][] = [
  ["core", ".cursor-bloom-core"],
  ["tint", ".cursor-bloom-tint"],
];

/** Each layer's pictures, by the custom property the style sheet reads them from. */
const PICTURES: Record<GlowLayer, [string, GlowPaint][]> = {
  core: [
    ["--cursor-glow-image", CORE],
    ["--cursor-glow-image-light", CORE_LIGHT],
  ],
  tint: [["--cursor-glow-image", TINT]],
};

export function attachCursorGlow(el: HTMLElement, clock: GlowClock = browserClock, target: HTMLElement = el): () => void {
  const state = initialGlow();
  const start = clock.now();
  let last = start; // the last update: the motion's time step
  let paced = -Infinity; // the last update while travelling, for the pacing
  let frameId: number | null = null;
  let timerId: number | null = null;
  let resting = false;
  const reduced = typeof window.matchMedia === "function" ? window.matchMedia(REDUCED_MOTION) : null;
  const layers = LAYERS.map(([name, selector]) => [name, target.querySelector<HTMLElement>(selector)] as const).filter(
    (l): l is readonly [GlowLayer, HTMLElement] => l[1] !== null,
  );

  const write = (f: GlowFrame) => {
    const width = target.clientWidth;
    const height = target.clientHeight;
    for (const [name, layer] of layers)
      for (const [prop, value] of layerProperties(f, name, width, height)) layer.style.setProperty(prop, value);
  };
  let side = 0; // the window's smaller side the pictures were drawn for
  const paint = () => {
    const now = Math.min(window.innerWidth, window.innerHeight);
    if (now <= 0 || now === side) return;
    side = now;
    for (const [name, layer] of layers)
      for (const [prop, picture] of PICTURES[name]) layer.style.setProperty(prop, blurredGradient(picture, side));
  };
  const still = () => Boolean(reduced?.matches);
  const cancel = () => {
    if (frameId !== null) clock.cancelFrame(frameId);
    if (timerId !== null) clock.clearTimer(timerId);
    frameId = timerId = null;
  };
  const tick = () => {
    frameId = null;
    const now = clock.now();
    const frame = stepGlow(state, (now - start) / 1000, (now - last) / 1000);
    last = now;
    write(frame);
    if (!resting) paced = now;
    resting = frame.lag < REST_LAG;
    schedule();
  };
  // The timer only paces the loop; the update itself waits for a frame.
  const after = (ms: number) => {
    timerId = clock.setTimer(() => {
      timerId = null;
      frameId = clock.requestFrame(tick);
    }, ms);
  };
  function schedule() {
    if (frameId !== null || timerId !== null) return;
    if (document.hidden || still()) return;
    if (resting) return after(1000 / RESTING_RATE);
    const wait = paced + 1000 / MOVING_RATE - clock.now();
    if (wait > 1) return after(wait);
    frameId = clock.requestFrame(tick);
  }
  const restart = () => {
    cancel();
    if (still()) {
      write(restingFrame());
      return;
    }
    last = clock.now();
    paced = -Infinity;
    resting = false;
    schedule();
  };
  // A move while resting brings the next update forward; while travelling, the one
  // on its way (a frame, or the pacing timer) takes the new target.
  const wake = () => {
    if (resting && timerId !== null) {
      clock.clearTimer(timerId);
      timerId = null;
    }
    resting = false;
    schedule();
  };

  const onMove = (e: PointerEvent) => {
    const box = el.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return;
    state.targetX = ((e.clientX - box.left) / box.width) * 100;
    state.targetY = ((e.clientY - box.top) / box.height) * 100;
    wake();
  };
  const onLeave = () => {
    state.targetX = CENTRE;
    state.targetY = CENTRE;
    wake();
  };
  const onVisibility = () => (document.hidden ? cancel() : restart());
  // The layers sit at pixel positions: a still glow is placed again when the box changes.
  const onResize = () => {
    paint();
    if (still()) write(restingFrame());
  };

  el.addEventListener("pointermove", onMove);
  el.addEventListener("pointerleave", onLeave);
  document.addEventListener("visibilitychange", onVisibility);
  window.addEventListener("resize", onResize);
  reduced?.addEventListener("change", restart);
  paint();
  restart();

  return () => {
    cancel();
    el.removeEventListener("pointermove", onMove);
    el.removeEventListener("pointerleave", onLeave);
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("resize", onResize);
    reduced?.removeEventListener("change", restart);
  };
}
