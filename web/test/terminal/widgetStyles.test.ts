// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { adoptWidgetStyles } from "../../src/terminal/widgetStyles";

const settle = () => new Promise((r) => setTimeout(r, 0));
const rules = () => document.adoptedStyleSheets.map((s) => [...s.cssRules].map((r) => r.cssText).join(" "));

describe("terminal widget styles", () => {
  it("mirror the widget's style elements, follow their rewrites and go with them", async () => {
    const root = document.createElement("div");
    document.body.append(root);
    const theme = document.createElement("style");
    theme.textContent = ".xterm-fg-1 { color: red; }";
    root.append(theme);
    const stop = adoptWidgetStyles(root);
    expect(rules()).toEqual([expect.stringContaining("red")]);

    const sizes = document.createElement("style");
    root.append(sizes);
    sizes.textContent = ".xterm-rows span { height: 17px; }";
    theme.textContent = ".xterm-fg-1 { color: blue; }";
    await settle();
    expect(rules()).toEqual([expect.stringContaining("blue"), expect.stringContaining("17px")]);

    sizes.remove();
    await settle();
    expect(rules()).toEqual([expect.stringContaining("blue")]);
    stop();
    expect(document.adoptedStyleSheets).toEqual([]);
    root.remove();
  });
});
