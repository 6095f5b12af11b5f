// The pictures of the glow's two layers, worked out once per window size. Each layer is a
// small radial gradient, blurred and then masked by a wider radial gradient; drawn with a
// CSS blur filter, that picture is painted again in software on every move of the glow.
// Here the blur is done once by arithmetic (the gradient's premultiplied colour summed
// against the blur's Gaussian over a polar grid, then masked), and the result is written as
// a plain radial gradient the layer shows as its background, so a move only transforms it.

/** A colour stop: red, green, blue (0-255), alpha (0-1) and its place along the ray (0-1). */
export type GlowStop = readonly [number, number, number, number, number];

export interface GlowPaint {
  /** The layer's box, a square this many percent of the window's smaller side (vmin). */
  size: number;
  /** The blur's standard deviation, in pixels. */
  blur: number;
  /** The gradient's stops; it is transparent past the last one. */
  stops: readonly GlowStop[];
  /** The mask: opaque up to the first place, fading linearly to nothing at the second. */
  mask: readonly [number, number];
}

export const CORE: GlowPaint = {
  size: 10,
  blur: 28,
  stops: [
    [138, 180, 248, 0.5, 0],
    [120, 160, 255, 0.22, 0.22],
    [197, 138, 249, 0.06, 0.38],
    [197, 138, 249, 0, 0.48],
  ],
  mask: [0.28, 0.62],
};

export const CORE_LIGHT: GlowPaint = {
  ...CORE,
  stops: [
    [26, 115, 232, 0.28, 0],
    [147, 52, 230, 0.1, 0.24],
    [147, 52, 230, 0, 0.46],
  ],
};

export const TINT: GlowPaint = {
  size: 12,
  blur: 32,
  stops: [
    [255, 160, 200, 0.28, 0],
    [168, 85, 247, 0.1, 0.26],
    [168, 85, 247, 0, 0.44],
  ],
  mask: [0.2, 0.55],
};

type Rgba = [number, number, number, number]; // premultiplied

// The gradient at place t along its ray, premultiplied (gradients blend that way).
function colourAt(stops: readonly GlowStop[], t: number): Rgba {
  const first = stops[0]!;
  if (t <= first[4]) return premultiplied(first);
  for (let i = 1; i < stops.length; i++) {
    const a = stops[i - 1]!;
    const b = stops[i]!;
    if (t > b[4]) continue;
    const k = b[4] > a[4] ? (t - a[4]) / (b[4] - a[4]) : 1;
    const pa = premultiplied(a);
    const pb = premultiplied(b);
    return [0, 1, 2, 3].map((c) => pa[c]! + (pb[c]! - pa[c]!) * k) as Rgba;
  }
  return [0, 0, 0, 0];
}

function premultiplied(s: GlowStop): Rgba {
  return [s[0] * s[3], s[1] * s[3], s[2] * s[3], s[3]];
}

function maskAt(mask: readonly [number, number], t: number): number {
  if (t <= mask[0]) return 1;
  if (t >= mask[1]) return 0;
  return 1 - (t - mask[0]) / (mask[1] - mask[0]);
}

/** The layer's picture for a window whose smaller side is `side` pixels: a CSS radial
 *  gradient of `samples` stops, in pixels from the layer's centre. */
export function blurredGradient(p: GlowPaint, side: number, samples = 20): string {
  const box = (p.size / 100) * side;
  const ray = (box * Math.SQRT2) / 2; // a circle gradient reaches the box's corners
  const content = ray * (p.stops[p.stops.length - 1]?.[4] ?? 0);
  const reach = ray * p.mask[1];
  const rings = 24;
  const turns = 32; // over half a turn: the picture is symmetric about the sampled line
  const dr = content / rings;
  const dt = Math.PI / turns;
  const twoSigma2 = 2 * p.blur * p.blur;
  const norm = (2 * dr * dt) / (Math.PI * twoSigma2);
  // The Gaussian's exponent at ring distance rho and turn theta from a point r along the
  // line: -(rho^2 + r^2 - 2 rho r cos theta) / 2 sigma^2; the cosines are the same for
  // every ring, and a ring's colour is summed against the weight of its whole ring. It runs
  // once per picture at start-up, mostly in the script engine's interpreter.
  const cosines = new Float64Array(turns);
  for (let j = 0; j < turns; j++) cosines[j] = Math.cos((j + 0.5) * dt);
  const ring: Rgba[] = [];
  for (let i = 0; i < rings; i++) ring.push(colourAt(p.stops, ((i + 0.5) * dr) / ray));
  const parts: string[] = [];
  for (let s = 0; s <= samples; s++) {
    const r = (reach * s) / samples;
    let red = 0;
    let green = 0;
    let blue = 0;
    let opacity = 0;
    for (let i = 0; i < rings; i++) {
      const c = ring[i]!;
      if (c[3] === 0) continue;
      const rho = (i + 0.5) * dr;
      const base = -(rho * rho + r * r) / twoSigma2;
      const cross = (2 * rho * r) / twoSigma2;
      let weight = 0;
      for (let j = 0; j < turns; j++) weight += Math.exp(base + cross * cosines[j]!);
      weight *= rho * norm;
      red += c[0] * weight;
      green += c[1] * weight;
      blue += c[2] * weight;
      opacity += c[3] * weight;
    }
    const alpha = opacity * maskAt(p.mask, r / ray);
    const rgb = opacity > 0 ? [red, green, blue].map((v) => Math.round(v / opacity)) : [0, 0, 0];
    parts.push(`rgba(${rgb.join(", ")}, ${alpha.toFixed(4)}) ${r.toFixed(1)}px`);
  }
  return `radial-gradient(circle ${reach.toFixed(1)}px, ${parts.join(", ")})`;
}
