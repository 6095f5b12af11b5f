// The themes' colours read from the style sheet's sources and held to the contrast ratios of
// WCAG 2: text 4.5:1, focus rings and the edges of controls 3:1, on every surface the page
// lays them on (translucent surfaces composited over what lies beneath them).
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const styles = (name: string) => readFileSync(new URL(`../../src/styles/${name}`, import.meta.url), "utf8");

type Rgba = [number, number, number, number];

function themeVariables(css: string, theme: string): Record<string, string> {
  const block = css.match(new RegExp(`\\[data-theme="${theme}"\\]\\s*\\{([^}]*)\\}`));
  if (!block) throw new Error(`no ${theme} theme block`);
  const vars: Record<string, string> = {};
  for (const m of block[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) vars[m[1]] = m[2].trim();
  return vars;
}

function parseColour(text: string): Rgba {
  const hex = text.match(/^#([0-9a-f]{6})$/i);
  if (hex) return [0, 2, 4].map((i) => parseInt(hex[1].slice(i, i + 2), 16)).concat(1) as Rgba;
  const rgba = text.match(/^rgba?\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\s*\)$/);
  if (rgba) return [Number(rgba[1]), Number(rgba[2]), Number(rgba[3]), rgba[4] === undefined ? 1 : Number(rgba[4])];
  throw new Error(`not a colour: ${text}`);
}

/** A colour laid over an opaque one. */
function over(top: Rgba, under: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1) as Rgba;
}

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The surfaces of a theme, opaque: the page, the window, cards and dialogs, the chats pane
 *  and settings sections, fields inside sections, hover states. */
function surfaces(v: Record<string, string>): Record<string, Rgba> {
  const base = parseColour(v["--bg-base"]);
  const panel = over(parseColour(v["--bg-panel"]), base);
  const section = over(parseColour(v["--bg-input"]), base);
  const elevated = (on: Rgba) => over(parseColour(v["--bg-elevated"]), on);
  return {
    page: base,
    window: panel,
    card: elevated(base),
    composer: elevated(panel),
    "chats pane": over(parseColour(v["--bg-input"]), panel),
    "settings section": section,
    "field in a section": elevated(section),
    hover: over(parseColour(v["--bg-hover"]), panel),
  };
}

const base = styles("base.css");
const cases = ["dark", "light"].flatMap((theme) => {
  const v = themeVariables(base, theme);
  return Object.entries(surfaces(v)).flatMap(([surface, bg]) =>
    (
      [
        ["--color-text", 4.5],
        ["--color-muted", 4.5],
        ["--focus-ring", 3],
        ["--border-control", 3],
      ] as const
    ).map(([name, min]) => ({ theme, surface, name, min, ratio: contrast(over(parseColour(v[name]), bg), bg) })),
  );
});

describe("theme contrast", () => {
  it.each(cases)("$theme: $name on the $surface is at least $min:1", ({ ratio, min }) => {
    expect(ratio).toBeGreaterThanOrEqual(min);
  });

  it("draws keyboard focus, the skip link and the check boxes with those colours", () => {
    expect(styles("accessibility.css")).toMatch(/:focus-visible[^{]*\{\s*outline: 2px solid var\(--focus-ring\)/);
    expect(styles("accessibility.css")).toMatch(/\.skip-link:focus \{[^}]*border: 2px solid var\(--focus-ring\)/);
    expect(styles("fields.css")).toMatch(/input\[type="checkbox"\], input\[type="radio"\] \{[^}]*border: 1.5px solid var\(--border-control\)/);
  });
});
