// Drives the cursor glow of one element (the window container): pointer moves over it set
// the glow's target, and an update loop writes the glow's custom properties on `target`
// (the background layer itself, so that no other element's style changes with them). The
// loop runs on every animation frame while the glow travels, drops to a few updates a
// second while it only breathes, requests nothing while the page is hidden, and holds the
// glow still under prefers-reduced-motion. attachCursorGlow gives the function that
// detaches it.
import { CENTRE, glowProperties, initialGlow, restingFrame, stepGlow, type GlowFrame } from "./glowModel";

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";
/** Updates a second while the glow rests on its target (breathing only): each update
 *  repaints the blurred layers in software, so this rate sets the idle CPU of a shown
 *  window (make bench: about 8 % of a core at 4 a second, 20 % at 12). */
export const RESTING_RATE = 4;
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

export function attachCursorGlow(el: HTMLElement, clock: GlowClock = browserClock, target: HTMLElement = el): () => void {
  const state = initialGlow();
  const start = clock.now();
  let last = start;
  let frameId: number | null = null;
  let timerId: number | null = null;
  let resting = false;
  const reduced = typeof window.matchMedia === "function" ? window.matchMedia(REDUCED_MOTION) : null;

  const write = (f: GlowFrame) => {
    for (const [name, value] of glowProperties(f)) target.style.setProperty(name, value);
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
    resting = frame.lag < REST_LAG;
    schedule();
  };
  function schedule() {
    if (frameId !== null || timerId !== null) return;
    if (document.hidden || still()) return;
    if (resting) {
      timerId = clock.setTimer(() => {
        timerId = null;
        schedule();
        // The timer only paces the loop; the update itself waits for a frame.
      }, 1000 / RESTING_RATE);
      resting = false;
      return;
    }
    frameId = clock.requestFrame(tick);
  }
  const restart = () => {
    cancel();
    if (still()) {
      write(restingFrame());
      return;
    }
    last = clock.now();
    resting = false;
    schedule();
  };
  const wake = () => {
    if (timerId !== null) {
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

  el.addEventListener("pointermove", onMove);
  el.addEventListener("pointerleave", onLeave);
  document.addEventListener("visibilitychange", onVisibility);
  reduced?.addEventListener("change", restart);
  restart();

  return () => {
    cancel();
    el.removeEventListener("pointermove", onMove);
    el.removeEventListener("pointerleave", onLeave);
    document.removeEventListener("visibilitychange", onVisibility);
    reduced?.removeEventListener("change", restart);
  };
}
