// The motion of the background's cursor glow, as pure arithmetic: the glow eases toward
// the pointer (smoothing 0.12 per 60 Hz frame, applied by elapsed time so the motion is
// the same at any update rate), breathes, and swells with its speed and lag.

export const SMOOTHING = 0.12;
export const FRAME_SECONDS = 1 / 60;
export const CENTRE = 50;

export interface GlowState {
  x: number; // current position, percent of the element's box
  y: number;
  targetX: number;
  targetY: number;
}

export interface GlowFrame {
  x: number;
  y: number;
  x2: number;
  y2: number;
  scale: number;
  strength: number;
  hue: number;
  lag: number;
}

export function initialGlow(): GlowState {
  return { x: CENTRE, y: CENTRE, targetX: CENTRE, targetY: CENTRE };
}

/** Advances the glow by `dt` seconds at time `t` (seconds since the start); mutates `s`. */
export function stepGlow(s: GlowState, t: number, dt: number): GlowFrame {
  const frames = Math.max(dt / FRAME_SECONDS, 0);
  const ease = 1 - Math.pow(1 - SMOOTHING, frames);
  const prevX = s.x;
  const prevY = s.y;
  s.x += (s.targetX - s.x) * ease;
  s.y += (s.targetY - s.y) * ease;
  const breathing = Math.sin(1.8 * t) * 0.05 + Math.sin(2.9 * t) * 0.03;
  // Distance per 60 Hz frame, so a slower update rate does not read as a faster glow.
  const speed = Math.hypot(s.x - prevX, s.y - prevY) / Math.max(frames, 1);
  const lag = Math.hypot(s.targetX - s.x, s.targetY - s.y);
  const energy = Math.min(speed * 0.15 + lag * 0.025, 0.12);
  return {
    x: s.x,
    y: s.y,
    x2: s.x + 2 * Math.sin(1.2 * t),
    y2: s.y + 2 * Math.cos(1.5 * t),
    scale: 1 + breathing + energy,
    strength: 0.38 + Math.sin(1.4 * t) * 0.08 + energy * 0.25,
    hue: (35 * t) % 360,
    lag,
  };
}

/** The still glow shown under reduced motion. */
export function restingFrame(): GlowFrame {
  return { x: CENTRE, y: CENTRE, x2: CENTRE, y2: CENTRE, scale: 1, strength: 0.38, hue: 0, lag: 0 };
}

/** The two layers of the glow: the core follows the pointer, the tint drifts around it. */
export type GlowLayer = "core" | "tint";

/** The custom properties of one layer in a frame, as the style sheet reads them: its
 *  centre in pixels of a box `width` x `height` (moved by transform, so no layout), its
 *  breathing scale, strength and hue. */
export function layerProperties(f: GlowFrame, layer: GlowLayer, width: number, height: number): [string, string][] {
  const x = layer === "core" ? f.x : f.x2;
  const y = layer === "core" ? f.y : f.y2;
  return [
    ["--cursor-glow-x", `${((x / 100) * width).toFixed(1)}px`],
    ["--cursor-glow-y", `${((y / 100) * height).toFixed(1)}px`],
    ["--cursor-glow-scale", f.scale.toFixed(3)],
    ["--cursor-glow-strength", f.strength.toFixed(3)],
    ["--cursor-glow-hue", `${f.hue.toFixed(1)}deg`],
  ];
}
