import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newThinkingText, THINKING_SHOW_MS } from "../../src/chat/thinkingText";

describe("the thinking text", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("tells a change at once, then at most once a tenth of a second: the newest text, and none lost at the end", () => {
    const t = newThinkingText();
    const heard: string[] = [];
    t.subscribe((text) => heard.push(text));
    t.set("Thinking…");
    expect(heard).toEqual(["Thinking…"]);
    t.set("shell_run…");
    t.set("Running: true");
    // Read at any time, the text is the newest one.
    expect(t.get()).toBe("Running: true");
    expect(heard).toEqual(["Thinking…"]);
    vi.advanceTimersByTime(THINKING_SHOW_MS);
    expect(heard).toEqual(["Thinking…", "Running: true"]);
    t.set("Running: true");
    vi.advanceTimersByTime(THINKING_SHOW_MS * 3);
    expect(heard).toHaveLength(2);
    t.set("");
    expect(heard.at(-1)).toBe("");
  });
});
