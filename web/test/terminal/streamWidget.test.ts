// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Widget } from "../../src/terminal/widgetLoader";

// The widget as a record of what it was given; each write is parsed when the test says so.
const widgets: FakeTerminal[] = [];
class FakeTerminal {
  element: HTMLElement | null = null;
  writes: string[] = [];
  private parsed: (() => void)[] = [];
  constructor() {
    widgets.push(this);
  }
  loadAddon(): void {}
  open(parent: HTMLElement): void {
    this.element = document.createElement("div");
    this.element.className = "xterm";
    parent.appendChild(this.element);
  }
  write(data: string, done?: () => void): void {
    this.writes.push(data);
    this.parsed.push(done ?? (() => undefined));
  }
  parseAll(): void {
    while (this.parsed.length) this.parsed.shift()!();
  }
  dispose(): void {}
}
const widget = { Terminal: FakeTerminal, FitAddon: class { fit() {} } } as unknown as Widget;

let idle: (() => void)[] = [];
let stream: typeof import("../../src/terminal/streamWidget");

/** A live box in the page. */
function boxInPage(): HTMLElement {
  const box = document.createElement("div");
  document.body.appendChild(box);
  return box;
}

/** Lets the page be idle until nothing more waits for it, parsing each write at once. */
function runIdle(): void {
  for (let guard = 0; guard < 10000 && idle.length; guard++) {
    idle.shift()!();
    widgets.forEach((w) => w.parseAll());
  }
}

beforeEach(async () => {
  vi.resetModules();
  widgets.length = 0;
  idle = [];
  window.requestIdleCallback = ((fn: () => void) => (idle.push(fn), idle.length)) as typeof window.requestIdleCallback;
  stream = await import("../../src/terminal/streamWidget");
});
afterEach(() => {
  document.body.replaceChildren();
});

describe("the widget built ahead", () => {
  it("parses numbered lines past the scrollback in small concealed pieces, each ending with every printable character, then is reset", () => {
    stream.prepareStreamWidget(widget, {});
    runIdle();
    const [w] = widgets;
    const warm = w.writes.slice(0, -1);
    expect(w.writes.at(-1)).toBe("\x1bc");
    expect(warm.length).toBeGreaterThan(1);
    const characters = stream.WARM_UP_CHARACTERS;
    for (const piece of warm) {
      expect(piece.length).toBeLessThanOrEqual(stream.WARM_UP_PIECE + characters.length + 8);
      expect(piece.startsWith("\x1b[8m")).toBe(true);
      expect(piece.endsWith(characters)).toBe(true);
    }
    for (const c of ["0", "A", "z", "~", " "]) expect(characters).toContain(c);
    const lines = warm.map((p) => p.slice("\x1b[8m".length, -characters.length)).join("").split("\n");
    expect(lines.at(-2)).toBe(String(stream.WARM_UP_LINES));
  });

  it("stops warming once a box holds it: what the box gets after its own reset is the run's output", async () => {
    stream.prepareStreamWidget(widget, {});
    idle.shift()!(); // the first piece only
    const [w] = widgets;
    w.parseAll();
    const box = boxInPage();
    const held = stream.holdStreamWidget(widget, box, {});
    held.write("run output\r\n");
    // The run's writes reach the widget a frame later, through its feed.
    await vi.waitFor(() => {
      runIdle();
      w.parseAll();
      expect(w.writes.join("")).toContain("run output");
    });
    runIdle();
    const afterHold = w.writes.slice(1).join("");
    expect(afterHold.includes("\x1b[8m")).toBe(false);
    expect(afterHold.startsWith("\x1bc")).toBe(true);
    expect(box.querySelector(".xterm")).toBe(w.element);
    expect(widgets).toHaveLength(1);
  });

  it("drops what still waits for it when its box lets it go: the next box gets the same widget, with only its own output", async () => {
    const box = boxInPage();
    const first = stream.holdStreamWidget(widget, box, {});
    const [w] = widgets;
    // A flood far larger than a piece; the widget is handed its first piece and is still
    // parsing it when the run ends.
    for (let i = 0; i < 50; i++) first.write(`old ${i} ${"x".repeat(4000)}\r\n`);
    await vi.waitFor(() => expect(w.writes.join("")).toContain("old 0"));
    first.release();
    w.parseAll();
    const next = boxInPage();
    const second = stream.holdStreamWidget(widget, next, {});
    second.write("new output\r\n");
    await vi.waitFor(() => {
      w.parseAll();
      expect(w.writes.join("")).toContain("new output");
    });
    expect(widgets).toHaveLength(1);
    expect(next.querySelector(".xterm")).toBe(w.element);
    const all = w.writes.join("");
    expect(all).not.toContain("old 49");
    expect(all.slice(all.indexOf("\x1bc"))).not.toContain("old");
  });

  it("waits while a run's live view is open: no piece and no building until the last one closes", () => {
    stream.prepareStreamWidget(widget, {});
    idle.shift()!(); // the first piece
    const [w] = widgets;
    w.parseAll();
    const first = stream.openLiveView();
    const second = stream.openLiveView();
    runIdle();
    expect(w.writes).toHaveLength(1);
    let built = false;
    stream.whenRunsRest(() => (built = true));
    first();
    first(); // closing twice counts once
    runIdle();
    expect(w.writes).toHaveLength(1);
    expect(built).toBe(false);
    second();
    runIdle();
    expect(built).toBe(true);
    expect(w.writes.at(-1)).toBe("\x1bc");
    expect(w.writes.length).toBeGreaterThan(2);
  });

  it("waits at the size the last live box reported", () => {
    stream.noteStreamBox(812, 176);
    stream.noteStreamBox(0, 0); // a box without size (hidden) leaves it as it was
    stream.prepareStreamWidget(widget, {});
    const parking = widgets[0].element!.parentElement!;
    expect(parking.style.width).toBe("812px");
    expect(parking.style.height).toBe("176px");
    // Within the page's view (a widget out of it draws nothing), and hidden there.
    expect([parking.style.left, parking.style.top]).toEqual(["0px", "0px"]);
    expect(parking.style.visibility).toBe("hidden");
  });
});
