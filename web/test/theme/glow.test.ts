// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { attachCursorGlow, RESTING_RATE, type GlowClock } from "../../src/theme/cursorGlow";
import { FRAME_SECONDS, initialGlow, stepGlow } from "../../src/theme/glowModel";

describe("glow motion", () => {
  it("drifts to a resting pointer within about 40 frames and keeps breathing", () => {
    const s = initialGlow();
    s.targetX = 80;
    s.targetY = 20;
    let frames = 0;
    let f = stepGlow(s, 0, FRAME_SECONDS);
    while (f.lag > 0.5 && frames < 200) f = stepGlow(s, ++frames * FRAME_SECONDS, FRAME_SECONDS);
    expect(frames).toBeGreaterThan(25);
    expect(frames).toBeLessThan(45);
    const scales: number[] = [];
    for (let i = 0; i < 600; i++) scales.push(stepGlow(s, (frames + i) * FRAME_SECONDS, FRAME_SECONDS).scale);
    expect(Math.min(...scales)).toBeGreaterThan(0.91);
    expect(Math.max(...scales)).toBeLessThan(1.1);
    expect(Math.max(...scales) - Math.min(...scales)).toBeGreaterThan(0.1);
  });

  it("moves the same at 12 updates a second as at 60", () => {
    const fast = initialGlow();
    const slow = initialGlow();
    fast.targetX = slow.targetX = 90;
    for (let i = 1; i <= 60; i++) stepGlow(fast, i * FRAME_SECONDS, FRAME_SECONDS);
    for (let i = 1; i <= 12; i++) stepGlow(slow, i / 12, 1 / 12);
    expect(slow.x).toBeCloseTo(fast.x, 6);
  });

  it("caps the energy of a fast move", () => {
    const s = initialGlow();
    s.targetX = 100;
    s.targetY = 100;
    const f = stepGlow(s, 0, FRAME_SECONDS);
    // breathing is 0 at t = 0, so scale = 1 + energy, capped at 0.12
    expect(f.scale).toBeCloseTo(1.12, 6);
    expect(f.strength).toBeCloseTo(0.38 + 0.12 * 0.25, 6);
  });
});

/** A clock whose frames and timers run only when the test says. */
function manualClock() {
  let now = 0;
  let next = 1;
  const frames = new Map<number, () => void>();
  const timers = new Map<number, { fn: () => void; at: number }>();
  const clock: GlowClock = {
    now: () => now,
    requestFrame: (fn) => (frames.set(next, fn), next++),
    cancelFrame: (id) => void frames.delete(id),
    setTimer: (fn, ms) => (timers.set(next, { fn, at: now + ms }), next++),
    clearTimer: (id) => void timers.delete(id),
  };
  return {
    clock,
    frames,
    timers,
    /** Runs the pending frames and due timers, `ms` later. */
    advance(ms: number) {
      now += ms;
      for (const [id, t] of [...timers]) {
        if (t.at > now) continue;
        timers.delete(id);
        t.fn();
      }
      for (const [id, fn] of [...frames]) {
        frames.delete(id);
        fn();
      }
    },
  };
}

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  document.dispatchEvent(new Event("visibilitychange"));
}

function setReducedMotion(on: boolean) {
  window.matchMedia = ((q: string) => ({
    matches: on && q.includes("reduced-motion"),
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
}

describe("glow update loop", () => {
  afterEach(() => setHidden(false));

  it("requests no frames while the page is hidden and resumes when shown", () => {
    setReducedMotion(false);
    const m = manualClock();
    const el = document.createElement("div");
    const detach = attachCursorGlow(el, m.clock);
    expect(m.frames.size).toBe(1);
    setHidden(true);
    expect(m.frames.size + m.timers.size).toBe(0);
    el.dispatchEvent(new PointerEvent("pointerleave"));
    m.advance(1000);
    expect(m.frames.size + m.timers.size).toBe(0);
    setHidden(false);
    expect(m.frames.size).toBe(1);
    detach();
    expect(m.frames.size + m.timers.size).toBe(0);
  });

  it("holds still under reduced motion", () => {
    setReducedMotion(true);
    const m = manualClock();
    const el = document.createElement("div");
    attachCursorGlow(el, m.clock);
    expect(m.frames.size + m.timers.size).toBe(0);
    expect(el.style.getPropertyValue("--cursor-glow-x")).toBe("50.00%");
    expect(el.style.getPropertyValue("--cursor-glow-scale")).toBe("1.000");
    el.dispatchEvent(new PointerEvent("pointerleave"));
    expect(m.frames.size + m.timers.size).toBe(0);
  });

  it("updates a few times a second while resting and on every frame once the pointer moves", () => {
    setReducedMotion(false);
    const m = manualClock();
    const el = document.createElement("div");
    el.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 100 }) as DOMRect;
    attachCursorGlow(el, m.clock);
    m.advance(16); // first frame: at the centre already, so it rests
    expect(m.timers.size).toBe(1);
    let updates = 0;
    const seen = () => el.style.getPropertyValue("--cursor-glow-scale");
    let last = seen();
    for (let i = 0; i < 60; i++) {
      m.advance(1000 / 60);
      if (seen() !== last) {
        updates++;
        last = seen();
      }
    }
    expect(updates).toBeGreaterThanOrEqual(RESTING_RATE - 1);
    expect(updates).toBeLessThanOrEqual(RESTING_RATE + 1);
    el.dispatchEvent(new PointerEvent("pointermove", { clientX: 180, clientY: 20 }));
    expect(m.frames.size).toBe(1);
    m.advance(16);
    expect(parseFloat(el.style.getPropertyValue("--cursor-glow-x"))).toBeGreaterThan(50);
    expect(m.frames.size).toBe(1);
  });

  it("writes its properties on the target, not on the element that takes the pointer", () => {
    setReducedMotion(false);
    const m = manualClock();
    const el = document.createElement("div");
    const layer = document.createElement("div");
    attachCursorGlow(el, m.clock, layer);
    m.advance(16);
    expect(layer.style.getPropertyValue("--cursor-glow-scale")).not.toBe("");
    expect(el.style.getPropertyValue("--cursor-glow-scale")).toBe("");
  });
});
