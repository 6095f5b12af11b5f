import { describe, expect, it } from "vitest";
import { nextThemeMode, readThemeMode, resolveTheme } from "../../src/theme/theme";

describe("theme modes", () => {
  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["Dark", "system"],
    ["", "system"],
    [null, "system"],
  ])("stored %j reads as %s", (stored, mode) => {
    expect(readThemeMode(stored)).toBe(mode);
  });

  it.each([
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
  ] as const)("%s with a dark system (%s) resolves to %s", (mode, dark, resolved) => {
    expect(resolveTheme(mode, dark)).toBe(resolved);
  });

  it("cycles light → dark → system → light", () => {
    expect(["light", "dark", "system"].map((m) => nextThemeMode(m as "light"))).toEqual(["dark", "system", "light"]);
  });
});
