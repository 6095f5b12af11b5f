// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { attachCursorGlow, MOVING_RATE, RESTING_RATE, type GlowClock } from "../../src/theme/cursorGlow";
import { FRAME_SECONDS, initialGlow, layerProperties, stepGlow } from "../../src/theme/glowModel";
import { blurredGradient, CORE, CORE_LIGHT, TINT, type GlowPaint } from "../../src/theme/glowImage";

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

  it("places each layer in pixels of the box, the tint drifting around the core", () => {
    const f = { x: 25, y: 50, x2: 27, y2: 48, scale: 1.05, strength: 0.4, hue: 90, lag: 0 };
    expect(Object.fromEntries(layerProperties(f, "core", 800, 600))).toEqual({
      "--cursor-glow-x": "200.0px",
      "--cursor-glow-y": "300.0px",
      "--cursor-glow-scale": "1.050",
      "--cursor-glow-strength": "0.400",
      "--cursor-glow-hue": "90.0deg",
    });
    const tint = Object.fromEntries(layerProperties(f, "tint", 800, 600));
    expect([tint["--cursor-glow-x"], tint["--cursor-glow-y"]]).toEqual(["216.0px", "288.0px"]);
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

/** The background as the page has it: the box that takes the pointer's place and its two
 *  glow layers, 200 x 100 pixels. */
function background() {
  const bg = document.createElement("div");
  const core = document.createElement("div");
  const tint = document.createElement("div");
  core.className = "cursor-bloom cursor-bloom-core";
  tint.className = "cursor-bloom cursor-bloom-tint";
  bg.append(core, tint);
  Object.defineProperty(bg, "clientWidth", { value: 200 });
  Object.defineProperty(bg, "clientHeight", { value: 100 });
  bg.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 100 }) as DOMRect;
  return { bg, core, tint };
}

describe("glow update loop", () => {
  afterEach(() => setHidden(false));

  it("requests no frames while the page is hidden and resumes when shown", () => {
    setReducedMotion(false);
    const m = manualClock();
    const { bg: el } = background();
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
    const { bg: el, core } = background();
    attachCursorGlow(el, m.clock);
    expect(m.frames.size + m.timers.size).toBe(0);
    expect(core.style.getPropertyValue("--cursor-glow-x")).toBe("100.0px");
    expect(core.style.getPropertyValue("--cursor-glow-scale")).toBe("1.000");
    el.dispatchEvent(new PointerEvent("pointerleave"));
    expect(m.frames.size + m.timers.size).toBe(0);
  });

  it("updates a few times a second while resting and at most MOVING_RATE times while it travels", () => {
    setReducedMotion(false);
    const m = manualClock();
    const { bg: el, core } = background();
    attachCursorGlow(el, m.clock);
    m.advance(16); // first frame: at the centre already, so it rests
    expect(m.timers.size).toBe(1);
    const seen = () => core.style.getPropertyValue("--cursor-glow-scale") + core.style.getPropertyValue("--cursor-glow-x");
    const updatesIn = (frames: number, each?: (i: number) => void) => {
      let updates = 0;
      let last = seen();
      for (let i = 0; i < frames; i++) {
        each?.(i);
        m.advance(1000 / 60);
        if (seen() !== last) {
          updates++;
          last = seen();
        }
      }
      return updates;
    };
    const resting = updatesIn(60);
    expect(resting).toBeGreaterThanOrEqual(RESTING_RATE - 1);
    expect(resting).toBeLessThanOrEqual(RESTING_RATE + 1);
    // A pointer moving on every frame for a second, left to right.
    const moving = updatesIn(60, (i) =>
      el.dispatchEvent(new PointerEvent("pointermove", { clientX: 100 + i, clientY: 20 })),
    );
    expect(moving).toBeGreaterThanOrEqual(MOVING_RATE / 2);
    expect(moving).toBeLessThanOrEqual(MOVING_RATE + 1);
    expect(parseFloat(core.style.getPropertyValue("--cursor-glow-x"))).toBeGreaterThan(100);
  });

  it("writes its properties on the glow layers, not on the boxes that span the window", () => {
    setReducedMotion(false);
    const m = manualClock();
    const el = document.createElement("div");
    const { bg, core, tint } = background();
    attachCursorGlow(el, m.clock, bg);
    m.advance(16);
    expect(core.style.getPropertyValue("--cursor-glow-scale")).not.toBe("");
    expect(tint.style.getPropertyValue("--cursor-glow-x")).not.toBe("");
    expect(bg.style.getPropertyValue("--cursor-glow-scale")).toBe("");
    expect(el.style.getPropertyValue("--cursor-glow-scale")).toBe("");
  });
});

/** The stops of a picture as [alpha, place in px]. */
function stopsOf(picture: string): [number, number][] {
  return [...picture.matchAll(/rgba\([^)]*, ([\d.]+)\) ([\d.]+)px/g)].map((m) => [Number(m[1]), Number(m[2])]);
}

describe("glow pictures", () => {
  // The same blur and mask done the slow way, pixel by pixel over the layer's box: the
  // alpha the blurred, masked gradient has `r` pixels from the centre.
  function bruteAlpha(p: GlowPaint, side: number, r: number): number {
    const box = (p.size / 100) * side;
    const ray = (box * Math.SQRT2) / 2;
    const last = p.stops[p.stops.length - 1]!;
    const alphaAt = (t: number) => {
      if (t >= last[4]) return 0;
      for (let i = 1; i < p.stops.length; i++) {
        const a = p.stops[i - 1]!;
        const b = p.stops[i]!;
        if (t <= b[4]) return a[3] + ((b[3] - a[3]) * (t - a[4])) / (b[4] - a[4]);
      }
      return 0;
    };
    let sum = 0;
    const reach = Math.ceil(ray * last[4]);
    for (let x = -reach; x <= reach; x += 0.5)
      for (let y = -reach; y <= reach; y += 0.5) {
        const a = alphaAt(Math.hypot(x, y) / ray);
        if (a > 0) sum += a * Math.exp(-((x - r) ** 2 + y ** 2) / (2 * p.blur ** 2)) * 0.25;
      }
    const t = r / ray;
    const mask = t <= p.mask[0] ? 1 : t >= p.mask[1] ? 0 : 1 - (t - p.mask[0]) / (p.mask[1] - p.mask[0]);
    return (mask * sum) / (2 * Math.PI * p.blur ** 2);
  }

  it.each([
    ["core", CORE, 700],
    ["core, light theme", CORE_LIGHT, 1080],
    ["tint", TINT, 500],
  ] as const)("draws the %s as the blurred, masked gradient (window side %i)", (_name, paint, side) => {
    const stops = stopsOf(blurredGradient(paint, side));
    expect(stops.length).toBe(21);
    const reach = ((paint.size / 100) * side * Math.SQRT2 * paint.mask[1]) / 2;
    expect(stops[stops.length - 1]).toEqual([0, Number(reach.toFixed(1))]);
    for (let i = 1; i < stops.length; i++) expect(stops[i]![0]).toBeLessThanOrEqual(stops[i - 1]![0]);
    for (const at of [0, 7, 14]) {
      const [alpha, r] = stops[at]!;
      expect(alpha).toBeCloseTo(bruteAlpha(paint, side, r), 3);
    }
  });

  it("draws the pictures at attach and again only when the window's smaller side changes", () => {
    setReducedMotion(false);
    const m = manualClock();
    const { bg, core, tint } = background();
    const size = (w: number, h: number) => {
      Object.defineProperty(window, "innerWidth", { configurable: true, value: w });
      Object.defineProperty(window, "innerHeight", { configurable: true, value: h });
    };
    size(1000, 700);
    const detach = attachCursorGlow(bg, m.clock);
    expect(core.style.getPropertyValue("--cursor-glow-image")).toBe(blurredGradient(CORE, 700));
    expect(core.style.getPropertyValue("--cursor-glow-image-light")).toBe(blurredGradient(CORE_LIGHT, 700));
    expect(tint.style.getPropertyValue("--cursor-glow-image")).toBe(blurredGradient(TINT, 700));
    core.style.setProperty("--cursor-glow-image", "marker");
    size(1200, 700);
    window.dispatchEvent(new Event("resize"));
    expect(core.style.getPropertyValue("--cursor-glow-image")).toBe("marker");
    size(1200, 600);
    window.dispatchEvent(new Event("resize"));
    expect(core.style.getPropertyValue("--cursor-glow-image")).toBe(blurredGradient(CORE, 600));
    detach();
  });
});
